#include "song/composer.h"

#include "platform/clock.h"
#include "song/edits.h"

#include <memory>

namespace melvora {

namespace {
std::unique_ptr<Composer>& instance()
{
    static std::unique_ptr<Composer> c;
    return c;
}
} // namespace

// The composer's stopwatch exists from its creation, as its load made it.
Composer::Composer() : PlayWatch(StopWatchNew()) {}
Composer::~Composer() = default;

Composer& form1()
{
    auto& c = instance();
    if (!c) c = std::make_unique<Composer>();
    return *c;
}

void resetForm1()
{
    instance() = std::make_unique<Composer>();
}

} // namespace melvora
