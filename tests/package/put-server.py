#!/usr/bin/env python3
"""An HTTP PUT server, as a WebDAV folder takes uploads, for testing the example upload script.

    put-server.py DIRECTORY PORT_FILE USER PASSWORD

Listens on 127.0.0.1 only, on a port of the system's choice that it writes to PORT_FILE. Takes PUT with
Basic authentication, refuses to replace a file when the request says If-None-Match: *, and logs each
request to standard error. Stops by itself after 60 seconds.
"""
import base64
import http.server
import os
import sys
import threading

directory, port_file, user, password = sys.argv[1:5]
expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


class PutHandler(http.server.BaseHTTPRequestHandler):
    def do_PUT(self):
        if self.headers.get("Authorization") != expected:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="uploads"')
            self.end_headers()
            return
        target = os.path.join(directory, os.path.basename(self.path))
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.headers.get("If-None-Match") == "*" and os.path.exists(target):
            self.send_response(412)
            self.end_headers()
            return
        with open(target, "wb") as file:
            file.write(body)
        self.send_response(201)
        self.end_headers()


server = http.server.HTTPServer(("127.0.0.1", 0), PutHandler)
stopper = threading.Timer(60, server.shutdown)
stopper.daemon = True
stopper.start()
with open(port_file + ".new", "w") as file:
    file.write(str(server.server_address[1]))
os.rename(port_file + ".new", port_file)
server.serve_forever()
