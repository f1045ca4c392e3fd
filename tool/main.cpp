#include "downloadTool.h"

int main()
{
    return runDownloadTool();
}
