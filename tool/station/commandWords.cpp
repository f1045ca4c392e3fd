/*
 * Splits the --exec command into argument words with a single-pass scanner. split reads one
 * character at a time and blanks end the current word. addToWord hands quotes and backslashes to
 * helpers, which consume input from the same position up to their end. `inWord`, not the word's
 * length, decides whether a word exists, so quoted empty strings survive as empty arguments.
 */
#include "station/commandWords.h"

#include <string_view>

#include "text/UsageError.h"

namespace {

constexpr std::string_view BLANKS = " \t\n";
constexpr std::string_view OPERATORS = "|&;<>()";
// What a backslash inside double quotes escapes; before anything else it stays.
constexpr std::string_view ESCAPED_IN_DOUBLE_QUOTES = "$`\"\\\n";

class WordSplitter {
public:
    explicit WordSplitter(std::string_view text)
        : text(text)
    {
    }

    std::vector<std::string> split()
    {
        while (!atEnd()) {
            const char c = take();
            // Outside quotes a backslash-newline pair vanishes without ending the word:
            // "a\<newline>b" gives the single word "ab".
            if (c == '\\' && !atEnd() && text[at] == '\n') {
                ++at;
            } else if (BLANKS.find(c) != std::string_view::npos) {
                endWord();
            } else {
                addToWord(c);
            }
        }
        endWord();
        // Empty or blank-only input gives no words.
        if (words.empty()) {
            throw UsageError("the --exec command has no words");
        }
        return std::move(words);
    }

private:
    bool atEnd() const { return at == text.size(); }
    char take() { return text[at++]; }

    void addToWord(char c)
    {
        // Set before the quote handlers run, so '' or "" alone yields one empty word and not none.
        inWord = true;
        switch (c) {
        case '\'':
            singleQuoted();
            break;
        case '"':
            doubleQuoted();
            break;
        case '\\':
            word += escapedCharacter();
            break;
        default:
            // Only unquoted operators reach this check; inside quotes or after a backslash they
            // are kept as they are.
            if (OPERATORS.find(c) != std::string_view::npos) {
                throw UsageError(std::string("the --exec command runs without a shell: quote the '") + c
                                 + "' or put the commands in a script");
            }
            word += c;
        }
    }

    char escapedCharacter()
    {
        if (atEnd()) {
            throw UsageError("the --exec command ends in a backslash");
        }
        return take();
    }

    void singleQuoted()
    {
        // Nothing inside single quotes is special, so the text up to the next quote is copied
        // unchanged, backslashes included.
        const auto end = text.find('\'', at);
        if (end == std::string_view::npos) {
            throw UsageError("the --exec command has an unterminated single quote");
        }
        word += text.substr(at, end - at);
        at = end + 1;
    }

    void doubleQuoted()
    {
        while (!atEnd()) {
            const char c = take();
            if (c == '"') {
                return;
            }
            // A backslash before any other character keeps both: "a\b" gives a\b, while "\$" gives
            // $.
            if (c == '\\' && !atEnd() && ESCAPED_IN_DOUBLE_QUOTES.find(text[at]) != std::string_view::npos) {
                const char escaped = take();
                if (escaped != '\n') {
                    word += escaped;
                }
                continue;
            }
            word += c;
        }
        // Reached when the text ends before the closing quote.
        throw UsageError("the --exec command has an unterminated double quote");
    }

    void endWord()
    {
        if (inWord) {
            words.push_back(std::move(word));
        }
        word.clear();
        inWord = false;
    }

    std::string_view text;
    std::size_t at = 0;
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
};

} // namespace

std::vector<std::string> commandWords(const std::string& command)
{
    return WordSplitter(command).split();
}
