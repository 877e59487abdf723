#include "common/QuarnoApplication.h"

int main(int argc, char** argv)
{
    QuarnoApplication app(argc, argv);
    return 0;
}
