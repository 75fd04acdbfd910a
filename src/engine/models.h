// The null models of the composition tests: what each permutes, and the
// facts the engine and its front ends read about them.
#ifndef COMPPERM_ENGINE_MODELS_H
#define COMPPERM_ENGINE_MODELS_H

namespace compperm {
namespace engine {

// The four null models of the composition tests.
enum class null_model { between, across, within, acrosswithin };

}  // namespace engine
}  // namespace compperm

#endif
