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

// One step of the start: the welcome page and the banner above every page learn
// from the cloud plug-in where the records are kept and whether the school
// server is within reach; the server choice picks its certificate through the
// file selection plug-in; against a school server, the sign-up page registers
// new schools with it. Undone by disconnectServerChoice().
void connectServerChoice(engine::Engine &engine);
void disconnectServerChoice();

}  // namespace lorvane
