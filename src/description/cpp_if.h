#pragma once
// Description preprocessor: the evaluation of "#if" and "#elif" expressions.

struct I3E_NUMBER;

constexpr int CPP_EXPR_STACK = 20;   // operands, and operators above the bottom entry

// Nonzero when the expression up to the end of the directive line is true;
// an error makes it false.
int cpp_eval_if();
// No expression begun.
void cpp_if_reset();
// One lexer token (value: the number of a QOR_T_NUMBER, else null): 0 more
// wanted, 1 the result is ready, -1 error.
int cpp_expr_step(int token, const I3E_NUMBER *value);
// Precedences of an operator token of the evaluator, incoming and on the stack.
int cpp_prec_in(int op);
int cpp_prec_stack(int op);
