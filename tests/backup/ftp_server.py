#!/usr/bin/python3
# A real FTP server for the backup tests: pyftpdlib on 127.0.0.1, one user with write rights
# on one folder. Usage: ftp_server.py FOLDER PORT USER PASSWORD [CERT KEY]
# With a certificate and its key it is an implicit FTPS server, what curl speaks to an
# ftps:// address: TLS from the first byte of the control connection, and on every transfer.
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

folder, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder, perm="elradfmwMT")
if len(sys.argv) > 6:
    from pyftpdlib.handlers import TLS_FTPHandler

    from pyftpdlib.handlers import TLS_DTPHandler

    class EarlyTLSDTPHandler(TLS_DTPHandler):
        # curl starts TLS on a data connection as soon as it is open, before its transfer
        # command: pyftpdlib would take that early handshake for a client gone away.
        def readable(self):
            if self._ssl_accepting or self._ssl_want_read:
                return True
            if self._ssl_established and not self.receive and not self._initialized:
                return False
            return super().readable()

    class ImplicitTLSHandler(TLS_FTPHandler):
        dtp_handler = EarlyTLSDTPHandler

        def handle(self):
            # The greeting waits for the handshake.
            self.secure_connection(self.ssl_context)
            super().handle()

    handler = ImplicitTLSHandler
    handler.certfile = sys.argv[5]
    handler.keyfile = sys.argv[6]
    handler.tls_control_required = True
    handler.tls_data_required = True
else:
    handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None
server = FTPServer(("127.0.0.1", port), handler)
server.serve_forever()
