/* A stand-in for FreeRDP's window, run by the fake xfreerdp script: a window of its own inside
 * the window named by "/parent-window:<id>", carrying _NET_WM_PID, as FreeRDP 2 makes it.
 * Without "/smart-sizing" it plays a server that keeps its resolution: the window is
 * 1920 x 1080 and goes back to that size whenever it is resized. With "/smart-sizing" it
 * takes the "/size:<w>x<h>" it was given and follows every resize, as a scaled picture does.
 * It runs until it is killed or its display goes away. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <xcb/xcb.h>

int main(int argc, char** argv) {
  uint32_t parent = 0, width = 1920, height = 1080;
  int smart = 0;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "/parent-window:", 15) == 0) parent = (uint32_t)strtoul(argv[i] + 15, NULL, 10);
    if (strcmp(argv[i], "/smart-sizing") == 0) smart = 1;
  }
  for (int i = 1; i < argc && smart; ++i)
    if (strncmp(argv[i], "/size:", 6) == 0) sscanf(argv[i] + 6, "%ux%u", &width, &height);
  if (parent == 0) return 2;
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return 3;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, 0, 0, (uint16_t)width, (uint16_t)height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const char name[] = "_NET_WM_PID";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), NULL);
  if (!atom) return 4;
  const uint32_t pid = (uint32_t)getpid();
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
  free(atom);
  xcb_map_window(c, w);
  xcb_flush(c);
  for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c)) != NULL; free(e)) {
    if ((e->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY || smart) continue;
    const xcb_configure_notify_event_t* n = (const xcb_configure_notify_event_t*)e;
    if (n->window != w || (n->width == width && n->height == height)) continue;
    const uint32_t size[] = {width, height};
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(c);
  }
  xcb_disconnect(c);
  return 0;
}
