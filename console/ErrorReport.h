#pragma once

#include "failure.h"

namespace kelvra
{

// Shows the failure that ends the program: a message box with its number and description,
// and the same line on standard error for a terminal.
void ReportFailure(const Failure& failure);

} // namespace kelvra
