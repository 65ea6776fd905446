/*
 * Keeps one listener, replaced by a later registration.
 */
#include "events/notices.h"

#include <atomic>

namespace {

std::atomic<NoticeListener> noticeListener{nullptr};

} // namespace

void listenToNotices(NoticeListener listener) { noticeListener.store(listener); }

void notify(Notice notice, int detail, std::string_view text) {
    // Loaded once, so the pointer tested is the pointer called.
    if (const NoticeListener listener = noticeListener.load()) listener(notice, detail, text);
}
