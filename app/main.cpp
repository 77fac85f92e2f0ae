// The entry does nothing but start the run time on the embedded window
// description, with the window Ostrivel as the start-up object.

#include <memory>

#include "app/embedded_description.h"
#include "forms/application.h"
#include "player/Ostrivel.h"

int main() {
    return forms::run_application(embedded_description(), [](forms::Runtime& rt) {
        return std::make_unique<Ostrivel>(rt);
    });
}
