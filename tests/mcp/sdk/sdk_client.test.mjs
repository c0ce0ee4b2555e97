// The official MCP TypeScript SDK's client against `calvanesse --mcp`: it starts the server as
// an assistant's desktop program would (an explicit environment: Xvfb's display, a configuration
// folder of its own), lists the tools, pings, and calls tools that reach the window the server
// starts with --ai. Then the two ways a call fails: the window's lock held by another process,
// and no display at all.
//
// Run by ctest as `node --test sdk_client.test.mjs` with CALV_PROGRAM set to the built program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const program = process.env.CALV_PROGRAM;
assert.ok(program && fs.existsSync(program), 'CALV_PROGRAM names the built calvanesse');

const kTools = [
  'app_state', 'app_screenshot', 'app_ui_elements', 'mouse_click', 'mouse_move', 'mouse_scroll',
  'mouse_drag', 'click_element', 'type_text', 'press_key', 'list_entries', 'select_entry',
  'open_session', 'create_entry', 'session_screenshot', 'video_start', 'video_stop',
  'activate_session', 'send_text', 'move_entry', 'sort_entries', 'get_credentials', 'import_sessions',
];
const kControlOff =
  "L'application est ouverte mais le pilotage IA est désactivé : cliquez sur « Pilotage IA » (onglet Outils) " +
  'dans sa fenêtre, puis réessayez.';
const kNoAnswer = "L'application ne répond pas. Ouvrez-la et activez « Pilotage IA » dans la barre d'outils.";
// Generous: a loaded one-core machine starts the window slowly; the server's own wait is 25 s.
const kCallTimeout = 120_000;

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'calv-mcp-sdk-'));
let xvfb = null;
let display = '';
const children = [];

// Waits for a condition by polling it, never for a fixed time.
async function waitFor(what, check, deadlineMs = 60_000) {
  const until = Date.now() + deadlineMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// A configuration folder of its own for each case, with the program's data file when given:
// the plain envelope, whose payload is the data set's JSON as a string.
function configHome(name, data) {
  const home = path.join(root, name);
  const folder = path.join(home, 'config', 'Calvanesse');
  fs.mkdirSync(folder, { recursive: true });
  if (data) {
    const envelope = { format: 1, encrypted: false, salt: null, nonce: null, payload: JSON.stringify(data) };
    fs.writeFileSync(path.join(folder, 'donnees.json'), JSON.stringify(envelope, null, 2), { mode: 0o600 });
  }
  return { home, folder };
}

async function connect(home, withDisplay) {
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
  };
  if (withDisplay) env.DISPLAY = display;
  const transport = new StdioClientTransport({ command: program, args: ['--mcp'], env, stderr: 'ignore' });
  const client = new Client({ name: 'calvanesse-tests', version: '1.0.0' });
  await client.connect(transport);
  return client;
}

function textOf(result) {
  assert.ok(Array.isArray(result.content) && result.content.length > 0, JSON.stringify(result));
  const text = result.content.find((c) => c.type === 'text');
  assert.ok(text, JSON.stringify(result));
  return text.text;
}

before(async () => {
  // A private X server; -displayfd tells its display number once it accepts clients.
  xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  xvfb.stdout.on('data', (chunk) => { out += chunk; });
  display = ':' + (await waitFor('Xvfb', () => (out.includes('\n') ? out.trim() : null)));
});

after(() => {
  for (const pid of children) {
    try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
  }
  if (xvfb) xvfb.kill('SIGTERM');
  fs.rmSync(root, { recursive: true, force: true });
});

test('lists the 23 tools, pings, and calls tools in the window it starts', async () => {
  // The window's data: two entries, and no question about the server's connection.
  const { home, folder } = configHome('window', {
    entries: [
      { id: 1, kind: 'Folder', name: 'Production' },
      { id: 2, parent: 1, kind: 'Ssh', name: 'routeur-paris', host: '192.0.2.7', port: 22, username: 'admin' },
    ],
    next_id: 3,
    settings: { ai_confirm_clients: false },
  });
  const client = await connect(home, true);
  try {
    assert.equal(client.getServerVersion().name, 'calvanesse');

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), kTools);
    for (const t of tools) {
      assert.equal(t.inputSchema.type, 'object', t.name);
      assert.ok(t.description.length > 0, t.name);
    }
    assert.deepEqual(await client.ping(), {});

    // No window runs yet: this call starts one with --ai and answers with its state.
    const state = await client.callTool({ name: 'app_state', arguments: {} }, undefined, { timeout: kCallTimeout });
    assert.notEqual(state.isError, true, JSON.stringify(state));
    const parsed = JSON.parse(textOf(state));
    assert.equal(parsed.locked, false, textOf(state));
    const info = JSON.parse(fs.readFileSync(path.join(folder, 'ai-control.json'), 'utf8'));
    children.push(info.pid);

    // Over the same connection: the window's data, its picture and its controls.
    const listed = await client.callTool({ name: 'list_entries', arguments: { query: 'routeur' } });
    assert.notEqual(listed.isError, true, JSON.stringify(listed));
    const entries = JSON.parse(textOf(listed));
    assert.equal(entries.total, 1);
    assert.equal(entries.entries[0].name, 'routeur-paris');
    assert.equal(entries.entries[0].host, '192.0.2.7');
    assert.equal(entries.entries[0].folder_id, 1);

    const shot = await client.callTool({ name: 'app_screenshot', arguments: {} }, undefined, { timeout: kCallTimeout });
    assert.notEqual(shot.isError, true, JSON.stringify(shot).slice(0, 300));
    const image = shot.content.find((c) => c.type === 'image');
    assert.equal(image.mimeType, 'image/png');
    const png = Buffer.from(image.data, 'base64');
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    // The PNG header's size is the one the text gives.
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    assert.ok(width > 0 && height > 0);
    assert.equal(textOf(shot), `Capture ${width}×${height} pixels`);

    const elements = JSON.parse(textOf(await client.callTool({ name: 'app_ui_elements', arguments: {} })));
    assert.ok(elements.elements.length > 0);
    for (const e of elements.elements) assert.ok(e.label.length > 0 && e.w >= 0 && e.h >= 0, JSON.stringify(e));

    const unknown = await client.callTool({ name: 'App_State', arguments: {} });
    assert.equal(unknown.isError, true);
    assert.equal(textOf(unknown), 'Commande inconnue : App_State');
  } finally {
    await client.close();
  }
});

test('a window whose lock is held without control: the call says so at once', async () => {
  const { home, folder } = configHome('locked', null);
  // flock(1) takes the same BSD lock as the window; "pris" once it holds it, released when
  // its standard input closes.
  const holder = spawn('flock', ['-n', path.join(folder, 'instance.lock'), '-c', 'echo pris; exec cat'], {
    stdio: ['pipe', 'pipe', 'ignore'],
  });
  let said = '';
  holder.stdout.on('data', (chunk) => { said += chunk; });
  await waitFor('the lock', () => said.includes('pris'));
  const client = await connect(home, true);
  try {
    const result = await client.callTool({ name: 'app_state', arguments: {} }, undefined, { timeout: kCallTimeout });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), kControlOff);
    // Nothing was started: no discovery file.
    assert.equal(fs.existsSync(path.join(folder, 'ai-control.json')), false);
  } finally {
    await client.close();
    holder.stdin.end();
  }
});

test('no display: the call gives up with the text that says so', async () => {
  const { home } = configHome('nodisplay', null);
  const client = await connect(home, false);
  try {
    const result = await client.callTool({ name: 'app_state', arguments: {} }, undefined, { timeout: kCallTimeout });
    assert.equal(result.isError, true);
    assert.equal(textOf(result), kNoAnswer);
  } finally {
    await client.close();
  }
});
