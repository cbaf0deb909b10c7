#include "song/composer.h"

#include "platform/clock.h"
#include "platform/slot.h"

namespace melvora {

namespace {
WindowSlot<Composer>& slot()
{
    static WindowSlot<Composer> s;
    return s;
}
} // namespace

// The composer's stopwatch exists from its creation, as its load made it.
Composer::Composer() : PlayWatch(StopWatchNew()) {}
Composer::~Composer()
{
    slot().forget(this);
}

Composer& form1()
{
    return slot().get();
}

void setForm1(Composer* c)
{
    slot().install(c);
}

void resetForm1()
{
    slot().resetStandIn();
}

} // namespace melvora
