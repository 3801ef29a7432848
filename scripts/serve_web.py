#!/usr/bin/env python3
"""Serves a folder (the web player's build-web/site/) on 127.0.0.1 for ./run.sh --web and the
browser test. The page is cross-origin isolated (COOP and COEP headers), so it may use
WebAssembly threads; --no-isolation leaves the headers out (the page then runs on one thread).

    scripts/serve_web.py FOLDER [--port N] [--no-isolation] [--quiet]

Port 0 takes a free one. The first line printed is the address."""
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript', '.paq': 'application/octet-stream'}
    isolation = True
    quiet = False

    def end_headers(self):
        if self.isolation:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('folder')
    parser.add_argument('--port', type=int, default=8032)
    parser.add_argument('--no-isolation', action='store_true')
    parser.add_argument('--quiet', action='store_true')
    args = parser.parse_args()
    Handler.isolation = not args.no_isolation
    Handler.quiet = args.quiet
    handler = functools.partial(Handler, directory=args.folder)
    with http.server.ThreadingHTTPServer(('127.0.0.1', args.port), handler) as server:
        print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
