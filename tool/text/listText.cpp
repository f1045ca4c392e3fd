/*
 * Joins the items with "; "; empty input gives an empty string.
 */
#include "text/listText.h"

std::string listText(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : "; ") + item;
    }
    return text;
}
