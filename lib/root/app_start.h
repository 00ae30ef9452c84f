#pragma once

namespace lorvane::engine {
class Engine;
}

namespace lorvane {

class LorvaneApp;

// What the entry does, in order: connects the cloud app to the engine's cloud
// plug-ins (initialising the embedded services and waiting for them), hands
// the file selection and object storage plug-ins to the pages that use them,
// and starts LorvaneApp in the engine's view. Throws lorvane::Error when the
// cloud app cannot be initialised; nothing is shown then.
LorvaneApp *startApplication(engine::Engine &engine);

}  // namespace lorvane
