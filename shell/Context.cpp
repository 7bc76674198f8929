#include "shell/Context.h"

namespace ostrela {

Context::Context(QString programFolder, Prompts *prompts, QObject *parent)
    : QObject(parent), m_programFolder(std::move(programFolder)), m_prompts(prompts)
{
}

} // namespace ostrela
