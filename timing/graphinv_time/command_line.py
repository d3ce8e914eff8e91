"""What graphinv-time's commands share in reading their arguments."""

import argparse


class Parser(argparse.ArgumentParser):
    """An argument parser whose usage errors raise `raises(message)` instead
    of exiting, so that each command says them its own way, with its own
    exit status."""

    def __init__(self, raises, **keywords):
        super().__init__(**keywords)
        self.raises = raises

    def error(self, message):
        raise self.raises(message)
