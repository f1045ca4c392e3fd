#pragma once

#include <winscard.h>

namespace zizu_rav {

// One established PC/SC context; shared by every Reader listed under it and released by the last.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    SCARDCONTEXT contextHandle = 0;
};

} // namespace zizu_rav
