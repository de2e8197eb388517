"""The noise explorer's HTTP server: one thread accepts the connections and gathers their
requests, a pool of workers answers them, each connection within its bounds (how many are open,
how long a request may take to arrive and an answer to be taken); the JSON writer of its
documents and the chunked writer of an answer made in pieces.

What the requests are answered with comes from the ``Explorer`` the server is given
(``_explore_handlers``): its page files (``pages``) and its API (``routes``).
"""

import collections
import http.server
import ipaddress
import json
import queue
import re
import selectors
import socket
import sys
import threading
import time
import traceback
import urllib.parse

import numpy as np

import noisemodel
from noisemodel import shown
from noisemodel._explore_requests import PROG, RequestError, parse_query


# ---------------------------------------------------------------------------------------------
# JSON with numbers as the shortest text of their REAL.

class Number(str):
    """A JSON number's text, written as it stands."""


def json_text(value):
    """The JSON text of a value, its REALs as the shortest text that reads back as each.

    Parameters
    ----------
    value : object
        Numbers, texts, lists and dicts of them.

    Returns
    -------
    str
        The JSON text, REALs in their shortest text.
    """
    if isinstance(value, Number):
        return str(value)
    if isinstance(value, dict):
        return "{" + ", ".join(json.dumps(str(k), ensure_ascii=False) + ": " + json_text(v)
                               for k, v in value.items()) + "}"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(json_text(v) for v in value) + "]"
    if isinstance(value, (np.integer,)):
        return str(int(value))
    return json.dumps(value, ensure_ascii=False)


# ---------------------------------------------------------------------------------------------
# An answer made in pieces.

class Stream:
    """An answer's body made in pieces (bytes each), with what ends its turn.

    Parameters
    ----------
    pieces : iterable of bytes
        The pieces, made as they are asked for.
    release : callable, optional
        Called once when the answer is written or abandoned.
    """

    def __init__(self, pieces, release=None):
        self.pieces, self._release = iter(pieces), release

    def __iter__(self):
        return self.pieces

    def close(self):
        """Ends the answer's turn (once)."""
        release, self._release = self._release, None
        if release is not None:
            release()



# ---------------------------------------------------------------------------------------------
# HTTP.

SECURITY_HEADERS = {
    # Nothing of another host, no inline script, no framing by another page.
    "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; "
                               "img-src 'self' blob:; connect-src 'self'; base-uri 'none'; "
                               "form-action 'self'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
    "Cache-Control": "no-store",
}


def allowed_hosts(host, bound, port):
    """The Host headers the server answers: the address as given and as bound, and localhost,
    with the port.

    Parameters
    ----------
    host : str
        The address or name as given.
    bound : str
        The address the server is bound to.
    port : int
        Its port.

    Returns
    -------
    set of str
        The Host header values answered.
    """
    names = {host.lower(), "localhost"}
    address = ipaddress.ip_address(bound)
    names.add(f"[{address.compressed}]" if address.version == 6 else address.compressed)
    if address.is_loopback:
        names.update({"127.0.0.1", "[::1]"})
    return {f"{name}:{port}" for name in names}


def _is_address_literal(host_header, port):
    """A Host of an IP address with the port (a wildcard binding answers its addresses, never
    a name: a name is what another site's page would reach it by)."""
    name, _, given_port = host_header.rpartition(":")
    if given_port != str(port):
        return False
    try:
        ipaddress.ip_address(name.strip("[]"))
    except ValueError:
        return False
    return True


#: The server's limits against idle, slow and too many clients. A request (its line, headers
#: and body) must arrive within REQUEST_SECONDS of the moment the server waits for it, which
#: also bounds how long a kept-alive connection may stay idle; an answer must be taken by the
#: client within SEND_SECONDS. At most MAX_CONNECTIONS connections are open at once: a new one
#: above the bound closes the one that has waited longest for a request, or, when all of them
#: are being answered, is refused with 503. LISTEN_BACKLOG connections may wait to be accepted.
#: WORKERS threads answer the requests; the connections waiting for one hold no thread.
REQUEST_SECONDS = 5.0
SEND_SECONDS = 60.0
MAX_CONNECTIONS = 256
LISTEN_BACKLOG = 128
WORKERS = 16
#: The longest request body read and set aside; a longer one (or one of no stated length) is
#: not read, and the connection is closed after the answer.
MAX_BODY = 65536
#: A request's line and headers at most, as the server gathers them before an answer is begun
#: (longer ones are refused as the standard library refuses them).
MAX_HEAD = 65536 + 100 * 1024

_LENGTH = re.compile(rb"\r?\ncontent-length:[ \t]*([0-9]+)[ \t]*\r?\n", re.IGNORECASE)
_HEAD_END = re.compile(rb"\r?\n\r?\n")


class _Reader:
    """A connection's bytes: those the server gathered while it waited for a request, then the
    rest read against one deadline for the whole request (not a timeout for each read), so that
    a client sending a byte now and then cannot hold the connection.

    Parameters
    ----------
    connection : socket.socket
        The connection.
    """

    def __init__(self, connection):
        self.connection = connection
        self.buffer = bytearray()
        self.deadline = None
        self.received = False  # some of the request came
        self.ended = False     # the client sends no more
        self.closed = False

    def gather(self):
        """Takes what has arrived without waiting (the server's loop, the connection in
        non-blocking mode); False when the client sends no more."""
        return self._take()

    def _take(self):
        """One receive into the buffer; False when the client sends no more."""
        data = self.connection.recv(65536)
        if not data:
            self.ended = True
            return False
        self.buffer += data
        self.received = True
        return True

    def complete(self):
        """True when a whole request (line, headers and a body of a stated length up to
        ``MAX_BODY``) has arrived, or as much of one as the server gathers."""
        if self.ended or len(self.buffer) > MAX_HEAD:
            return True
        end = _HEAD_END.search(self.buffer)
        if end is None:
            return False
        length = _LENGTH.search(self.buffer, 0, end.end())
        if length is None or int(length.group(1)) > MAX_BODY:
            return True
        return len(self.buffer) >= end.end() + int(length.group(1))

    def _fill(self):
        if self.ended:
            return False
        if self.deadline is not None:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the request did not arrive in time")
            self.connection.settimeout(left)
        return self._take()

    def readline(self, limit=-1):
        start = 0
        while True:
            end = self.buffer.find(b"\n", start)
            if end >= 0:
                size = end + 1
                break
            start = len(self.buffer)
            if 0 <= limit <= len(self.buffer) or not self._fill():
                size = len(self.buffer)
                break
        if limit >= 0:
            size = min(size, limit)
        line = bytes(self.buffer[:size])
        del self.buffer[:size]
        return line

    def read(self, size=-1):
        while (size < 0 or len(self.buffer) < size) and self._fill():
            pass
        size = len(self.buffer) if size < 0 else min(size, len(self.buffer))
        data = bytes(self.buffer[:size])
        del self.buffer[:size]
        return data

    def close(self):
        self.closed = True


class Handler(http.server.BaseHTTPRequestHandler):
    """The explorer's HTTP request handler: GET requests of the page, its files and its JSON API.

    Every other method is refused (405); so are a request to a host other than the bound address
    or localhost (421), a request made by a page of another site or origin (403: a page of
    another site must not make the server draw or compute for it) and a request that does not
    arrive within ``REQUEST_SECONDS`` (408, or the connection closed when nothing of it came).

    Parameters
    ----------
    request : socket.socket
        The connection.
    client_address : tuple
        The client's address.
    server : Server
        The server.
    """
    server_version = "noisemodel-explore"
    sys_version = ""
    protocol_version = "HTTP/1.1"

    def __init__(self, request, client_address, server):
        # The server's workers answer one request of a connection at a time
        # (handle_one_request), not the whole connection at once.
        self.request, self.client_address, self.server = request, client_address, server
        self.close_connection = False
        self.setup()

    def setup(self):
        """Sends every response at once and reads every request against its deadline."""
        super().setup()
        # A response is its header and its body, written one after the other: sent at once,
        # not held back until the client acknowledges the header.
        try:
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        except OSError:
            pass
        self.rfile.close()
        self._reading = _Reader(self.connection)
        self.rfile = self._reading

    def handle_one_request(self):
        """Reads one request within its deadline (line, headers and body; the server sets the
        deadline when it begins to wait) and answers it."""
        self.command, self.path, self.request_version = None, None, self.default_request_version
        self.requestline, self.raw_requestline = "", b""
        self.close_connection = False
        self._reading.received = bool(self._reading.buffer)
        answering = False
        try:
            self.raw_requestline = self.rfile.readline(65537)
            if not self.raw_requestline:
                self.close_connection = True
                return
            if len(self.raw_requestline) > 65536:
                self.send_error(414, "the request target is longer than 65536 bytes")
                return
            if not self.parse_request() or not self._read_body():
                return
            self._reading.deadline = None
            self.connection.settimeout(SEND_SECONDS)
            answering = True
            method = getattr(self, "do_" + self.command, self._refuse)
            method()
            self.wfile.flush()
        except TimeoutError:
            self.close_connection = True
            if not answering and (self._reading.received or self.raw_requestline):
                # Part of a request came: the client is told, as far as it takes an answer.
                self.connection.settimeout(1.0)
                self.send_error(408, f"the request did not arrive within {REQUEST_SECONDS:g} s")
        except OSError:
            self.close_connection = True

    def _read_body(self):
        """A request's body read and set aside, so that it is never taken as the next request;
        one of no stated length or longer than ``MAX_BODY`` is left unread and the connection
        is closed after the answer."""
        if self.headers.get("Transfer-Encoding") is not None:
            self.close_connection = True
            return True
        length = self.headers.get("Content-Length")
        if length is None:
            return True
        length = length.strip()
        if not length.isdigit() or not length.isascii():
            self.send_error(400, f"Content-Length: '{shown(length)}' is not a length in bytes")
            return False
        length = int(length)
        if length > MAX_BODY:
            self.close_connection = True
            return True
        if len(self.rfile.read(length)) < length:
            self.close_connection = True
        return True

    def _target(self):
        """The request's target as messages name it (without its query, which the parameters'
        own messages quote)."""
        return shown(self.path.partition("?")[0]) if self.path is not None else "the request"

    def _send(self, status, content_type, body, headers=None):
        if isinstance(body, Stream):
            self._send_stream(status, content_type, body, headers)
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in {**SECURITY_HEADERS, **(headers or {})}.items():
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_stream(self, status, content_type, stream, headers):
        """An answer written as it is made: in chunks to an HTTP/1.1 client, to the end of the
        connection to an older one. The first piece is made before the status is sent, so that
        a request refused there is answered as such; a failure after it closes the connection
        before the answer's end, which the client sees as an answer cut short."""
        try:
            first = next(stream.pieces, b"")
            chunked = self.request_version == "HTTP/1.1"
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.close_connection = True
            for name, value in {**SECURITY_HEADERS, **(headers or {})}.items():
                self.send_header(name, value)
            if self.close_connection:
                self.send_header("Connection", "close")
            self.end_headers()
            piece = first
            try:
                while piece is not None:
                    if piece:
                        self._send_parts([b"%x\r\n" % len(piece), piece, b"\r\n"] if chunked
                                         else [piece])
                    piece = next(stream.pieces, None)
                if chunked:
                    self.wfile.write(b"0\r\n\r\n")
            except OSError:
                self.close_connection = True
            except Exception:  # the status is sent: the answer can only be cut short
                self.close_connection = True
                self.log_error("%s", traceback.format_exc())
        finally:
            stream.close()

    def _send_parts(self, parts):
        """Bytes sent one after the other as one write, none copied to join them (the
        writer is unbuffered, so nothing waits in it)."""
        views = [memoryview(part) for part in parts]
        while views:
            sent = self.connection.sendmsg(views)
            while views and sent >= len(views[0]):
                sent -= len(views.pop(0))
            if views:
                views[0] = views[0][sent:]

    def _error(self, status, message, argument=None, reason=None, headers=None):
        self._send(status, "application/json; charset=utf-8",
                   error_document(status, message, argument, reason), headers)

    def send_error(self, code, message=None, explain=None):
        """The standard library's own refusals (a malformed request line or header, a version
        not served, a target too long) as the server's other answers: a JSON document with the
        security headers; the connection is closed after it.

        Parameters
        ----------
        code : int
            The status.
        message : str, optional
            What is wrong.
        explain : str, optional
            Unused: the message says it.
        """
        self.close_connection = True
        # A request line that says no version is answered as HTTP/1.1, with a status line.
        if self.request_version == "HTTP/0.9":
            self.request_version = "HTTP/1.1"
        text = message or self.responses.get(code, ("the request cannot be answered",))[0]
        try:
            self._error(code, f"{self._target()}: {text}" if self.path else text)
        except OSError:
            pass

    def _host_allowed(self, host):
        if host is None:
            return False
        host = host.strip().lower()
        server = self.server
        if host in server.allowed_hosts:
            return True
        return server.wildcard and _is_address_literal(host, server.server_port)

    def _split_target(self):
        """The path and query of the request's target and the host it is for, or a refusal.

        An absolute-form target (``http://HOST/path``) names its host itself, which then stands
        for the Host header (as a proxy's request would).

        Returns
        -------
        tuple
            (path, query, None), or (None, None, (status, message)) for a refusal.
        """
        target = self.path
        host = self.headers.get("Host")
        if target.startswith("/"):
            path, _, query = target.partition("#")[0].partition("?")
        else:
            split = urllib.parse.urlsplit(target)
            if split.scheme.lower() != "http" or not split.netloc or \
                    not (split.path or "/").startswith("/"):
                return None, None, (400, f"{self._target()}: not a target this server answers "
                                    "(a path such as /api/info)")
            host, path, query = split.netloc, split.path or "/", split.query
        if not self._host_allowed(host):
            return None, None, (421, f"{self._target()}: this server answers only requests to "
                                + " or ".join(sorted(self.server.allowed_hosts)))
        # A page of another site or origin: the browser says so in Sec-Fetch-Site (a typed
        # address is "none", the server's own page "same-origin") and in Origin.
        site = (self.headers.get("Sec-Fetch-Site") or "").strip().lower()
        origin = self.headers.get("Origin")
        if site in ("cross-site", "same-site") or \
                (origin is not None and origin.strip().lower() != f"http://{host.strip().lower()}"):
            return None, None, (403, f"{self._target()}: asked by a page of another site; this "
                                "server answers only its own page (type its address in the "
                                "browser)")
        return path, query, None

    def do_GET(self):
        path, query, refusal = self._split_target()
        if refusal is not None:
            self._error(*refusal)
            return
        explorer = self.server.explorer
        try:
            if path in explorer.pages:
                body, content_type = explorer.pages[path]
                if query and path != "/":
                    raise RequestError(400, f"{path} takes no parameters")
                self._send(200, content_type, body)
                return
            route = explorer.routes.get(path)
            if route is None:
                raise RequestError(404, f"{shown(path)}: no such page or API call (see /api/info "
                                   "and the README)")
            parameters = parse_query(query)
            self._send(*route(path, parameters, query))
        except RequestError as error:
            self._error(error.status, str(error), error.argument, error.reason, error.headers)
        except noisemodel.ArgumentError as error:
            self._error(400, str(error), getattr(error, "argument", None),
                        getattr(error, "reason", None))
        except noisemodel.ComputationError as error:
            self._error(422, str(error))
        except noisemodel.Error as error:
            self._error(500, str(error))
        except (BrokenPipeError, ConnectionResetError, TimeoutError):
            self.close_connection = True
        except Exception as error:  # a fault of the server: said, and the server goes on
            self.log_error("%s", traceback.format_exc())
            self._error(500, f"the server failed on this request: {error}")

    def _refuse(self):
        self._error(405, f"{shown(self.command)} {self._target()}: this server answers GET "
                    "requests only", headers={"Allow": "GET"})

    do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = do_TRACE = do_CONNECT = \
        _refuse

    def log_message(self, format, *args):
        # Only failures are worth a line; a user's path is shown escaped.
        pass

    def log_error(self, format, *args):
        sys.stderr.write(f"{PROG}: {shown(format % args)}\n")


def error_document(status, message, argument=None, reason=None):
    """The JSON text of a refusal: the message, the status and, where known, the parameter at
    fault and what is wrong with it.

    Parameters
    ----------
    status : int
        The HTTP status.
    message : str
        The message in plain words.
    argument, reason : str, optional
        The parameter at fault and what is wrong with it.

    Returns
    -------
    bytes
        The document, UTF-8, with a line end.
    """
    document = {"error": message, "status": status}
    if argument is not None:
        document["argument"] = argument
    if reason is not None:
        document["reason"] = reason
    return (json_text(document) + "\n").encode()


class _Connection:
    """An open connection: its handler, and since when it waits for a request (None while one
    of its requests is being answered)."""

    __slots__ = ("handler", "since")

    def __init__(self, handler, since):
        self.handler, self.since = handler, since


class Server(http.server.HTTPServer):
    """The explorer's HTTP server, bound to one address: one thread accepts the connections and
    gathers their requests, ``WORKERS`` threads answer them.

    A connection waiting for a request holds no thread, so that idle clients do not take the
    answers' turns, and the accepting thread takes every connection waiting to be accepted at
    once, so that a new client is not held behind them. The server answers only requests whose
    Host header names the bound address or localhost, keeps at most ``max_connections``
    connections open (see ``MAX_CONNECTIONS``) and lets ``LISTEN_BACKLOG`` connections wait to
    be accepted.

    Parameters
    ----------
    host : str
        The address or name to bind.
    port : int
        The port, 0 for any free one.
    explorer : Explorer
        What answers the requests.
    max_connections : int, optional
        The bound on open connections.
    workers : int, optional
        The threads that answer requests.
    """
    allow_reuse_address = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, host, port, explorer, max_connections=MAX_CONNECTIONS, workers=WORKERS):
        try:
            info = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)
        except socket.gaierror as error:
            raise OSError(f"--host {shown(host)}: {error.strerror}") from None
        self.address_family = info[0][0]
        self._connections = {}  # socket -> _Connection
        self._connections_lock = threading.Lock()
        self.max_connections = max_connections
        super().__init__(info[0][4][:2], Handler)
        self.explorer = explorer
        self.wildcard = ipaddress.ip_address(self.server_address[0]).is_unspecified
        self.allowed_hosts = allowed_hosts(host, self.server_address[0], self.server_port)
        self.socket.setblocking(False)
        self._selector = selectors.DefaultSelector()
        self._wake, self._waker = socket.socketpair()
        self._wake.setblocking(False)
        self._waker.setblocking(False)
        self._returned = collections.deque()  # connections a worker hands back to wait
        self._work = queue.SimpleQueue()     # connections with a request to answer
        self._stop = threading.Event()
        self._stopped = threading.Event()
        self._stopped.set()
        self._expired = 0.0  # when the deadlines were last looked at
        self._workers = [threading.Thread(target=self._answer, daemon=True,
                                          name=f"{PROG} worker {n + 1}")
                         for n in range(max(1, workers))]
        for worker in self._workers:
            worker.start()

    # The accepting thread.

    def serve_forever(self, poll_interval=0.1):
        """Accepts connections and gathers their requests until ``shutdown()``.

        Parameters
        ----------
        poll_interval : float, optional
            The longest wait between two looks at the deadlines, seconds.
        """
        self._stop.clear()
        self._stopped.clear()
        selector = self._selector
        selector.register(self.socket, selectors.EVENT_READ, "accept")
        selector.register(self._wake, selectors.EVENT_READ, "wake")
        try:
            while not self._stop.is_set():
                for key, _events in selector.select(poll_interval):
                    if key.data == "accept":
                        self._accept()
                    elif key.data == "wake":
                        try:
                            while self._wake.recv(4096):
                                pass
                        except OSError:
                            pass
                    else:
                        self._gather(key.fileobj, key.data)
                self._take_returned()
                self._expire()
        finally:
            for sock in (self.socket, self._wake):
                try:
                    selector.unregister(sock)
                except (KeyError, ValueError):
                    pass
            self._stopped.set()

    def shutdown(self):
        """Stops ``serve_forever()`` and waits until it has returned."""
        self._stop.set()
        self._wake_up()
        self._stopped.wait()

    def server_close(self):
        """Closes the listening socket, every connection and the workers."""
        super().server_close()
        if not hasattr(self, "_workers"):
            return  # the address could not be bound: nothing else was made
        for _worker in self._workers:
            self._work.put(None)
        with self._connections_lock:
            connections = list(self._connections)
        for sock in connections:
            self._close(sock)
        self._selector.close()
        self._wake.close()
        self._waker.close()

    def _wake_up(self):
        try:
            self._waker.send(b"x")
        except OSError:
            pass

    def _accept(self):
        """Every connection waiting to be accepted, each within the bound on open connections
        (at most one backlog's worth at a time, so that the requests gathered get their turn)."""
        for _ in range(LISTEN_BACKLOG):
            try:
                sock, address = self.socket.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            with self._connections_lock:
                admitted = len(self._connections) < self.max_connections or self._close_idlest()
            if not admitted:
                self._refuse(sock)
                continue
            try:
                handler = self.RequestHandlerClass(sock, address, self)
            except OSError:
                sock.close()
                continue
            connection = _Connection(handler, None)
            with self._connections_lock:
                self._connections[sock] = connection
            self._wait(sock, connection)

    def _wait(self, sock, connection):
        """The connection waits for a request, within REQUEST_SECONDS from now."""
        connection.since = time.monotonic()
        connection.handler._reading.deadline = connection.since + REQUEST_SECONDS
        try:
            sock.setblocking(False)
            self._selector.register(sock, selectors.EVENT_READ, connection)
        except (OSError, ValueError, KeyError):
            self._close(sock)

    def _gather(self, sock, connection):
        """What a waiting connection sent; a whole request goes to a worker."""
        reading = connection.handler._reading
        try:
            more = reading.gather()
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            self._unwait(sock)
            self._close(sock)
            return
        if not more and not reading.buffer:
            self._unwait(sock)
            self._close(sock)
        elif reading.complete():
            self._unwait(sock)
            self._dispatch(sock, connection)

    def _unwait(self, sock):
        try:
            self._selector.unregister(sock)
        except (KeyError, ValueError):
            pass

    def _dispatch(self, sock, connection):
        connection.since = None
        self._work.put(sock)

    def _take_returned(self):
        while self._returned:
            sock = self._returned.popleft()
            with self._connections_lock:
                connection = self._connections.get(sock)
            if connection is not None:
                self._wait(sock, connection)

    def _expire(self):
        """Connections past their deadline: closed when nothing of a request came, else given
        to a worker, which tells the client (408)."""
        now = time.monotonic()
        if now < self._expired + 0.05:
            return
        self._expired = now
        with self._connections_lock:
            late = [(sock, c) for sock, c in self._connections.items()
                    if c.since is not None and c.handler._reading.deadline <= now]
        for sock, connection in late:
            self._unwait(sock)
            if connection.handler._reading.received:
                self._dispatch(sock, connection)
            else:
                self._close(sock)

    def _close_idlest(self):
        """Closes the connection that has waited longest for a request; False when every
        connection is being answered. Called with the connections' lock held."""
        waiting = [(c.since, id(sock), sock) for sock, c in self._connections.items()
                   if c.since is not None]
        if not waiting:
            return False
        _since, _id, sock = min(waiting)
        self._unwait(sock)
        del self._connections[sock]
        self._shut(sock)
        return True

    def _refuse(self, sock):
        """A connection above the bound while every other one is being answered: told so in a
        503 (as far as the socket takes it at once) and closed."""
        body = error_document(503, f"the server is answering {self.max_connections} "
                              "connections; try again in a second")
        head = ["HTTP/1.1 503 Service Unavailable", "Content-Type: application/json; "
                "charset=utf-8", f"Content-Length: {len(body)}", "Retry-After: 1",
                "Connection: close"]
        head += [f"{name}: {value}" for name, value in SECURITY_HEADERS.items()]
        try:
            sock.setblocking(False)
            sock.send(("\r\n".join(head) + "\r\n\r\n").encode() + body)
        except OSError:
            pass
        self._shut(sock)

    @staticmethod
    def _shut(sock):
        """Ends the answers and closes the connection; what the client sent and the server did
        not read (a body left unread) is taken first, so that the closing does not reset the
        connection before the client has read the answer."""
        try:
            sock.shutdown(socket.SHUT_WR)
            sock.setblocking(False)
            for _ in range(16):
                if not sock.recv(65536):
                    break
        except OSError:
            pass
        sock.close()

    def _close(self, sock):
        with self._connections_lock:
            connection = self._connections.pop(sock, None)
        if connection is not None:
            try:
                connection.handler.finish()
            except OSError:
                pass
        self._shut(sock)

    # The workers.

    def _answer(self):
        """A worker: answers one request of a connection at a time, then hands the connection
        back to wait for the next (or answers that one at once when it has come already)."""
        while True:
            sock = self._work.get()
            if sock is None:
                return
            with self._connections_lock:
                connection = self._connections.get(sock)
            if connection is None:
                continue
            handler = connection.handler
            try:
                handler.handle_one_request()
            except Exception:  # a fault of the server: said, and the server goes on
                handler.close_connection = True
                self.handle_error(sock, handler.client_address)
            if handler.close_connection:
                self._close(sock)
            elif handler._reading.complete() and handler._reading.buffer:
                handler._reading.deadline = time.monotonic() + REQUEST_SECONDS
                self._work.put(sock)
            else:
                self._returned.append(sock)
                self._wake_up()

    def handle_error(self, request, client_address):
        """An error no answer caught: its trace on the error output, escaped, under the
        command's name; the server goes on.

        Parameters
        ----------
        request : socket.socket
            The connection.
        client_address : tuple
            The client's address.
        """
        sys.stderr.write(f"{PROG}: {shown(traceback.format_exc())}\n")

    def open_connections(self):
        """The number of connections open.

        Returns
        -------
        int
            The connections open.
        """
        with self._connections_lock:
            return len(self._connections)

    def url(self, host):
        """The address of the page for a browser.

        Parameters
        ----------
        host : str
            The host as given (an IPv6 address is bracketed; a wildcard address is shown as
            localhost).

        Returns
        -------
        str
            The URL of the page, ``http://HOST:PORT/``.
        """
        shown_host = f"[{host}]" if ":" in host else host
        if self.wildcard:
            shown_host = "localhost"
        return f"http://{shown_host}:{self.server_port}/"
