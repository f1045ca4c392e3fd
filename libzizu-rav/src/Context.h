#pragma once

namespace zizu_rav {

// One established PC/SC context; shared by every Reader listed under it and released by the last.
class Context {
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // SCardCancel: ends a status-change wait that another thread is blocked in under this context.
    void cancel() const;

    // The platform's SCARDCONTEXT, spelt out so that users of the layer need no PC/SC header.
    long contextHandle = 0;
};

} // namespace zizu_rav
