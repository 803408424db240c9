#!/usr/bin/env python3
"""Serves the page's folder on localhost only, with the headers that make it cross-origin
isolated (what a page with threads needs) and the WebAssembly type.
Usage: web/serve.py [FOLDER] [--port N] [--no-isolation]   (default: build/web/site, port 8026)
--no-isolation leaves those headers out: the page then runs its one-thread module, as behind
a server that does not send them."""
import argparse
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".mjs": "text/javascript",
                      ".ldp": "text/plain", ".json": "application/json"}

    isolated = True

    def end_headers(self):
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, fmt, *args):
        if os.environ.get("LUMADRIFT_SERVE_QUIET") != "1":
            super().log_message(fmt, *args)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "web", "site")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=os.environ.get("LUMADRIFT_SITE", root))
    parser.add_argument("--port", type=int, default=8026, help="0 picks a free port")
    parser.add_argument("--no-isolation", action="store_true", help="without the cross-origin isolation headers")
    args = parser.parse_args()
    Handler.isolated = not args.no_isolation
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        sys.exit(f"serve: {args.folder} has no index.html; run 'make web' first")
    handler = functools.partial(Handler, directory=args.folder)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        print(f"Lumadrift page on http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C ends)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
