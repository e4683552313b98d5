#include "tflite_interpreter.h"

namespace flurbeam {

// Stands in until the model runtime is built.
std::unique_ptr<TfliteInterpreter> TfliteInterpreter::create(const QByteArray&, int, QString* error)
{
    if (error)
        *error = QStringLiteral("model runtime not available");
    return nullptr;
}

} // namespace flurbeam
