#!/usr/bin/python3
# A real FTP server for the backup tests: pyftpdlib on 127.0.0.1, one user with write rights
# on one folder. Usage: ftp_server.py FOLDER PORT USER PASSWORD
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

folder, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None
server = FTPServer(("127.0.0.1", port), handler)
server.serve_forever()
