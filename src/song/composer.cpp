#include "song/composer.h"

#include "platform/clock.h"

#include <memory>

namespace melvora {

namespace {
Composer*& installed()
{
    static Composer* c = nullptr;
    return c;
}
std::unique_ptr<Composer>& windowless()
{
    static std::unique_ptr<Composer> c;
    return c;
}
} // namespace

// The composer's stopwatch exists from its creation, as its load made it.
Composer::Composer() : PlayWatch(StopWatchNew()) {}
Composer::~Composer()
{
    if (installed() == this) installed() = nullptr;
}

Composer& form1()
{
    if (installed()) return *installed();
    auto& w = windowless();
    if (!w) w = std::make_unique<Composer>();
    return *w;
}

void setForm1(Composer* c)
{
    installed() = c;
}

void resetForm1()
{
    windowless() = std::make_unique<Composer>();
}

} // namespace melvora
