#include "listReaders.h"

#include <algorithm>
#include <memory>
#include <string>

#include <winscard.h>

#include "Error.h"
#include "readerStates.h"

namespace zizu_rav {
namespace {

// A reader plugged in between asking for the size of the list and filling it outgrows the buffer; a station that
// runs for months meets that, but not many times in a row.
constexpr int LISTING_ATTEMPTS = 5;

std::string updateReaderNamesBuffer(const Context& context)
{
    for (int attempt = 1;; ++attempt) {
        DWORD length = 0;
        SCARD_CALL_AS("updateReaderNamesBuffer", SCardListReaders, context.contextHandle, nullptr, nullptr, &length);
        std::string buffer(length, '\0');
        DWORD filled = static_cast<DWORD>(buffer.size());
        const LONG result = SCardListReaders(context.contextHandle, nullptr, buffer.data(), &filled);
        if (result != SCARD_E_INSUFFICIENT_BUFFER || attempt == LISTING_ATTEMPTS) {
            SCARD_CHECK_AS("updateReaderNamesBuffer", SCardListReaders, result);
            return buffer;
        }
    }
}

// Names of a multi-string; a name left unterminated at the end of the buffer is still taken whole.
std::vector<std::string> splitMultiString(const std::string& buffer)
{
    std::vector<std::string> names;
    std::size_t position = 0;
    while (position < buffer.size() && buffer[position] != '\0') {
        const std::size_t end = std::min(buffer.find('\0', position), buffer.size());
        names.push_back(buffer.substr(position, end - position));
        position = end + 1;
    }
    return names;
}

std::vector<Reader> readersOf(const std::shared_ptr<Context>& context)
{
    const std::vector<std::string> names = splitMultiString(updateReaderNamesBuffer(*context));
    if (names.empty()) {
        return {};
    }
    return getReaderStates(context, names);
}

} // namespace

std::vector<Reader> listReaders()
{
    return listReaders(std::make_shared<Context>());
}

std::vector<Reader> listReaders(const std::shared_ptr<Context>& context)
{
    try {
        return readersOf(context);
    } catch (const ScardNoReadersError&) {
        return {};
    }
}

} // namespace zizu_rav
