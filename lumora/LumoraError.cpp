/*
 * Throws a LumoraError built from the given number, description and source.
 */
#include "lumora/LumoraError.h"

namespace lumora {

void raiseError(int number, const QString &description, const QString &source)
{
    throw LumoraError{number, description, source};
}

} // namespace lumora
