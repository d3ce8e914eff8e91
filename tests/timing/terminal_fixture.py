"""A terminal for a test's graphinv-time: what it shows there, read to the
end, as a person at the terminal would see it."""


def read_to_the_end(screen):
    """Everything written to the terminal whose controller `screen` (a file
    opened unbuffered) reads, until its last writer has gone; as bytes."""
    shown = b""
    while True:
        try:
            part = screen.read(4096)
        except OSError:  # the terminal's last writer has gone
            break
        if not part:
            break
        shown += part
    return shown
