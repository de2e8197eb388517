"""The errors of the package: ``Error`` and its kinds, the classes of the compiled model, raised
by the model and by the package alike.

``ArgumentError`` (also a ``ValueError``) for an argument out of range, ``DatabaseError`` (also
an ``OSError``) for a data base file that is missing, short or unreadable, ``ComputationError``
(also an ``ArithmeticError``) for a mathematical function of the model without a finite result.
"""

from ._core import ArgumentError, ComputationError, DatabaseError, Error

__all__ = ["ArgumentError", "ComputationError", "DatabaseError", "Error"]


def _argument_error_init(self, message="", argument=None, reason=None):
    """An ArgumentError of a message "ARGUMENT: REASON" carries both as ``.argument`` and
    ``.reason``, as the API's errors do."""
    Exception.__init__(self, message)
    if argument is None and reason is None:
        argument, _colon, reason = str(message).partition(": ")
        if not reason:
            argument, reason = "argument", str(message)
    self.argument, self.reason = argument, reason


ArgumentError.__init__ = _argument_error_init
