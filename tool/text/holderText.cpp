/*
 * Joins surnames and first names, each converted from its own code page into the terminal charset.
 */
#include "text/holderText.h"

#include "text/PrintableName.h"

std::string holderText(const merlocard::DriverID& driver, const std::string& charset)
{
    return printableName(driver.getSurnames(), driver.getSurnamesCodePage(), charset) + ", "
        + printableName(driver.getPrenames(), driver.getPrenamesCodePage(), charset);
}
