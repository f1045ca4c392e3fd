#pragma once

#include <string>
#include <vector>

// Splits `command` into words as a POSIX shell splits a simple command, but expands and globs nothing: blanks
// (space, tab, newline) separate words; 'single quotes' keep everything; "double quotes" keep everything but a
// backslash before $ ` " \ or a newline; outside quotes a backslash keeps the next character, and a backslash
// before a newline joins the lines. Throws UsageError naming the problem for an unterminated quote, a trailing
// backslash, an unquoted shell operator (| & ; < > ( ), since no shell runs the command) or no word at all.
std::vector<std::string> commandWords(const std::string& command);
