#pragma once
// Description preprocessor: the message entry, its table of texts and its counts.

// Severity bits combined with a message number; the number is code & ~0x7C00.
constexpr int CPP_WARN = 0x400;          // uncounted warning
constexpr int CPP_COUNTED_WARN = 0x800;  // counted warning
constexpr int CPP_COUNTED_ERR = 0x1000;  // counted error
constexpr int CPP_ERR = 0x2000;          // error (so is a code without bits)
constexpr int CPP_SEVERITY_BITS = 0x7C00;

constexpr int CPP_MAX_ERRORS = 40;       // then "sorry, more than %d errors", once
constexpr int CPP_MSG_BUF_SIZE = 256;    // longer texts are cut

// The codes the preprocessor raises, with their severity.
enum {
  CPP_E_ENDIF_MISSING = 4 | CPP_COUNTED_ERR,
  CPP_E_FILE_STACK = 11 | CPP_COUNTED_ERR,
  CPP_E_DEFINE_NAME = 22 | CPP_COUNTED_ERR,
  CPP_E_ELSE = 23 | CPP_COUNTED_ERR,
  CPP_E_ENDIF = 24 | CPP_COUNTED_ERR,
  CPP_E_LINE_NUMBER = 25 | CPP_COUNTED_ERR,
  CPP_E_CONTROL = 26 | CPP_COUNTED_ERR,
  CPP_W_TRAILING = 27 | CPP_COUNTED_WARN,
  CPP_E_INCLUDE_SYNTAX = 29 | CPP_COUNTED_ERR,
  CPP_E_INCLUDE_NOT_FOUND = 30 | CPP_COUNTED_ERR,
  CPP_E_COMMENT_EOF = 31 | CPP_COUNTED_ERR,
  CPP_E_ARGS = 32 | CPP_COUNTED_ERR,
  CPP_W_REDEFINED = 34 | CPP_COUNTED_WARN,
  CPP_E_LINE_NAME = 35 | CPP_COUNTED_ERR,
  CPP_W_DIVIDE_ZERO = 37 | CPP_COUNTED_WARN,
  CPP_E_UNKNOWN = 39 | CPP_COUNTED_ERR,
  CPP_E_ELIF = 41 | CPP_COUNTED_ERR,
  CPP_E_OPERANDS = 46 | CPP_COUNTED_ERR,
  CPP_E_OPERATOR = 47 | CPP_COUNTED_ERR,
  CPP_E_RPAREN = 48 | CPP_COUNTED_ERR,
  CPP_E_LPAREN = 50 | CPP_COUNTED_ERR,
  CPP_E_OPERATORS = 51 | CPP_COUNTED_ERR,
  CPP_E_OPERAND = 52 | CPP_COUNTED_ERR,
  CPP_E_DEFINED = 53 | CPP_COUNTED_ERR,
  CPP_E_TOO_MANY = 59 | CPP_ERR,
  CPP_E_DUP_PARAM = 76 | CPP_COUNTED_ERR,
  CPP_E_STRINGIZE = 80 | CPP_COUNTED_ERR,
  CPP_E_PASTE_EDGE = 81 | CPP_COUNTED_ERR,
  CPP_E_ERROR = 90 | CPP_COUNTED_ERR,
  CPP_E_DEFINE_SYNTAX = 96 | CPP_COUNTED_ERR,
  CPP_E_NESTING = 99 | CPP_COUNTED_ERR,
  CPP_E_NESTED_CALLS = 214 | CPP_COUNTED_ERR,
  CPP_E_INCLUSIONS = 215 | CPP_COUNTED_ERR,
  CPP_E_EXPANSION_LONG = 216 | CPP_COUNTED_ERR,
  CPP_E_EXPANDED_TEXT = 217 | CPP_COUNTED_ERR,
};

// Raises a code with the printf arguments its text asks for. Code 30 (an
// included file not found, or a source file that cannot be read) takes the
// file's name and ends the load instead.
void qor_cpp_error(int code, ...);
// Formats text into CPP_MSG_BUF_SIZE bytes and hands it with letter to qor_report.
void qor_cpp_message(char letter, int number, const char *text, ...);
// Back to no messages counted.
void cpp_msg_reset();
