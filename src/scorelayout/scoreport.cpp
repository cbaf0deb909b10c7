/*
 * Keeps the score's pages in memory and looks them up by a number that counts from 1. Resetting
 * drops all pages and starts again with page 1, while adding a page appends it; both make the new
 * page the active one. Pages given up leave an empty slot behind, so a lookup within range can
 * still return null.
 */
#include "scorelayout/scoreport.h"

namespace melvora {

void MemoryScorePort::setStaffChoice(const ScoreStaffChoice& choice)
{
    config.newScore = true;
    config.staffPosition = 1;
    config.channelChecked = choice.channels;
    config.channelBass = choice.bass;
    config.trebleCount = choice.trebleCount;
    config.bassCount = choice.bassCount;
    config.drumCount = choice.drumCount;
}

MemoryScorePort::MemoryScorePort(QSize pageSize) : pageSize_(pageSize) {}

ScorePage& MemoryScorePort::resetToFirstPage()
{
    pages_.clear();
    pageCount_ = 0;
    auto page = std::make_unique<ScorePage>();
    page->number = 1;
    page->caption = QStringLiteral(" Untitled Score -           Page 1");
    page->sheet = NotationPage(pageSize_);
    pages_.push_back(std::move(page));
    active_ = 1;
    return *pages_.front();
}

ScorePage* MemoryScorePort::page(int number)
{
    if (number < 1 || number > static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(number - 1)].get();
}

ScorePage* MemoryScorePort::activePage() { return page(active_); }

ScorePage* MemoryScorePort::addPage()
{
    const int n = pageUpperBound() + 1;
    // Past the limit nothing is created and the active page stays as it was; the caller gets null.
    if (n > addLimit_) return nullptr;
    auto page = std::make_unique<ScorePage>();
    page->number = n;
    page->caption = QStringLiteral("Page %1").arg(n);
    page->sheet = NotationPage(pageSize_);
    pages_.push_back(std::move(page));
    active_ = n;
    return pages_.back().get();
}

void MemoryScorePort::removeInactivePages()
{
    for (size_t i = 0; i < pages_.size(); ++i)
        if (static_cast<int>(i) + 1 != active_ && pages_[i]) {
            // Emptied rather than erased, so that page 3 is still found at index 2.
            pages_[i].reset();
            if (pageCount_ > 0) --pageCount_;
        }
}

} // namespace melvora
