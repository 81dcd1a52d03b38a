"""Standard output below sys.stdout, kept apart from the command records.

Records are written through sys.stdout, and so is what the script prints
with `print` or `sys.stdout.write`: one stream, in order.  What reaches the
descriptor 1 by other ways (`os.write(1, ...)`, a child process, a C library,
another thread) used to land in the same pipe between the stream's writes,
or inside one larger than the pipe writes at once: it glued the next record
to its text or cut a record in two.

So, when the package is imported, the stream sys.stdout writes to moves to a
descriptor of its own (the same pipe, not inherited by child processes),
and the descriptor 1 becomes a pipe of ours.  A thread reads what arrives
there and writes it through sys.stdout as the script's own output, between
whole records: everything still reaches the program's standard output, and
a record is always written whole by one writer.
"""

import _thread
import codecs
import io
import sys
from posix import close, dup, dup2, getpid, isatty, pipe, read

# Held by every write to the stream records go to (the package's records,
# the script's prints, the relay): Python's text streams are not safe for
# writes from two threads at once, which can leave stray bytes in the output.
write_lock = _thread.RLock()
# What the relay reads at once.
_CHUNK = 65536
# At the end, the relay is waited for while it still forwards: until the
# pipe ends, or nothing came for this long (a process the script started
# and left running still holds the pipe).
_QUIET_SECONDS = 0.2


class _Relay:
    def __init__(self, stream, reading, private):
        self.stream = stream
        self.replaced = None
        self.reading = reading
        self.private = private
        self.pid = getpid()
        self.chunks = 0
        self.done = _thread.allocate_lock()
        self.done.acquire()

    def run(self):
        decoder = codecs.getincrementaldecoder(self.stream.encoding or "utf-8")("surrogateescape")
        try:
            while True:
                data = read(self.reading, _CHUNK)
                self.chunks += 1
                # At the end, bytes of a character left unended go too.
                self._forward(decoder.decode(data, not data))
                if not data:
                    break
        except Exception:  # the stream went away: the process is ending
            pass
        finally:
            self.done.release()

    def _forward(self, text):
        if not text:
            return
        stream = self.stream
        try:
            # Through the text layer, so that the stream knows whether a
            # line is left open before the next record.
            stream.write(text)
        except UnicodeEncodeError:
            # Bytes that are no text in the stream's encoding go as they came.
            with write_lock:
                stream.flush()
                stream.buffer.write(text.encode(stream.encoding, "surrogateescape"))
        if stream.line_buffering or stream.write_through:
            with write_lock:
                stream.flush()

    def end(self):
        """At the process's end: the descriptor 1 goes back to the stream's
        pipe, and what the relay still holds is written first."""
        if getpid() != self.pid:
            return  # a forked child: the relay is its parent's
        try:
            dup2(self.private, 1)
        except OSError:
            return
        seen = -1
        while seen != self.chunks:
            seen = self.chunks
            if self.done.acquire(True, _QUIET_SECONDS):
                self.done.release()
                return


def install():
    """Moves sys.stdout to a descriptor of its own and relays the
    descriptor 1 into it.  Nothing changes when sys.stdout is not the
    descriptor 1 (a test that captures it) or is a terminal (the script run
    by hand, where child processes should see the terminal)."""
    stream = sys.stdout
    try:
        if stream is None or stream.fileno() != 1 or isatty(1):
            return None
        stream.flush()
        private = dup(1)
    except Exception:
        return None
    try:
        reading, writing = pipe()
    except OSError:
        close(private)
        return None
    encoding = stream.encoding
    if codecs.lookup(encoding).name == "utf-8-sig":
        # The stream's start, and its byte order mark, are behind us.
        encoding = "utf-8"
    moved = io.open(private, "w", encoding=encoding, errors=stream.errors, newline="\n")
    moved.reconfigure(line_buffering=stream.line_buffering, write_through=stream.write_through)
    try:
        moved.buffer.raw.name = stream.name
    except Exception:
        pass
    relay = _Relay(moved, reading, private)
    # The stream the script started with writes to the descriptor 1 from now
    # on; it never closes it.
    relay.replaced = stream
    try:
        _thread.start_new_thread(relay.run, ())
    except RuntimeError:
        close(reading)
        close(writing)
        moved.close()
        return None
    dup2(writing, 1)
    close(writing)
    if sys.__stdout__ is stream:
        sys.__stdout__ = moved
    sys.stdout = moved
    import atexit

    atexit.register(relay.end)
    return relay
