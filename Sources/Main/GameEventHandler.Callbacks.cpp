// The main-thread callback queue, the frame hooks and the routing of input to the current screen.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <utility>

using Haxel::Containers::Function;
using Zelk2::PreferencesCache;

namespace
{
	/** True for a weak reference made from nothing: a callback posted without owner. */
	bool hasNoOwner(const std::weak_ptr<void>& owner) noexcept
	{
		const std::weak_ptr<void> empty;
		return !owner.owner_before(empty) && !empty.owner_before(owner);
	}

	/** The modifiers that count for the full-screen shortcut: both Shift, Control, Alt and system keys. */
	constexpr std::int32_t ShortcutModifierMask = 0x0FC3;

	/** The record of the synthetic key, the same for its press and its release. */
	Vorn::KeyboardEvent syntheticKeyEvent() noexcept
	{
		Vorn::KeyboardEvent event;
		event.scancode = 0;
		event.sym = Vorn::KeySym(GameEventHandler::SyntheticKeyCode);
		event.mod = 0;
		return event;
	}
}

void GameEventHandler::InvokeAsync(Function<void()>&& callback)
{
	std::lock_guard<std::mutex> lock(_pendingCallbacksLock);
	_pendingCallbacks.push_back(PendingCallback{std::weak_ptr<void>(), std::move(callback)});
}

void GameEventHandler::InvokeAsyncWithOwner(std::weak_ptr<void>&& owner, Function<void()>&& callback)
{
	std::lock_guard<std::mutex> lock(_pendingCallbacksLock);
	_pendingCallbacks.push_back(PendingCallback{std::move(owner), std::move(callback)});
}

void GameEventHandler::ReleaseOnMainThread(std::shared_ptr<Zelk2::IScreenHandler>&& screen)
{
	if (screen == nullptr) {
		return;
	}
	// The callback owns the reference; it is destroyed on the main thread, run or not.
	InvokeAsync([screen = std::move(screen)]() mutable { screen.reset(); });
}

void GameEventHandler::OnBeginFrame()
{
	// What was posted is taken whole and run outside the lock; callbacks may post further callbacks,
	// which are taken the same way and run in this same pass, after what was there.
	std::unique_lock<std::mutex> lock(_pendingCallbacksLock);
	while (!_pendingCallbacks.empty()) {
		Haxel::Containers::SmallVector<PendingCallback, 1> running = std::move(_runningCallbacks);
		std::swap(running, _pendingCallbacks);
		lock.unlock();
		runCallbacks(running);
		running.clear();
		lock.lock();
		// The storage stays for the next frames.
		_runningCallbacks = std::move(running);
	}
	lock.unlock();

	if (_currentHandler != nullptr) {
		_currentHandler->OnBeginFrame();
	}
}

void GameEventHandler::runCallbacks(Haxel::Containers::SmallVector<PendingCallback, 1>& callbacks)
{
	// A strong reference keeps the owner alive for the whole call, wherever its other owners are. A
	// level posts many callbacks in a row: while someone else still holds their owner, the reference
	// is kept for the next one of the same owner instead of being dropped and taken again.
	std::shared_ptr<void> owner;
	for (PendingCallback& entry : callbacks) {
		const bool sameOwner = (owner != nullptr && !owner.owner_before(entry.Owner) && !entry.Owner.owner_before(owner));
		if (!sameOwner || owner.use_count() == 1) {
			owner.reset();
			if (!hasNoOwner(entry.Owner)) {
				owner = entry.Owner.lock();
				if (owner == nullptr) {
					LOGW("Deferred callback dropped due to dead reference");
					// Destroyed here, outside the lock too: what it captured may post on destruction.
					entry.Callback = {};
					continue;
				}
			}
		}
		Function<void()> callback = std::move(entry.Callback);
		callback();
	}
}

void GameEventHandler::OnEndFrame()
{
	if (_currentHandler == nullptr) {
		return;
	}
	_currentHandler->OnEndFrame();

	if (_syntheticKeyFrames > 0) {
		_syntheticKeyFrames--;
		if (_syntheticKeyFrames == 0) {
			_currentHandler->OnKeyReleased(syntheticKeyEvent());
		}
	}
}

void GameEventHandler::SendSyntheticKey()
{
	if (_currentHandler == nullptr || _syntheticKeyFrames > 0) {
		return;
	}
	_syntheticKeyFrames = SyntheticKeyFrames;
	_currentHandler->OnKeyPressed(syntheticKeyEvent());
}

void GameEventHandler::OnKeyPressed(const Vorn::KeyboardEvent& event)
{
	const bool toggleFullscreen = (event.sym == Vorn::KeySym::F11 ||
		(event.sym == Vorn::KeySym::RETURN && (event.mod & ShortcutModifierMask) == Vorn::KeyMod::LALT));
	if (toggleFullscreen) {
		PreferencesCache::EnableFullscreen = !PreferencesCache::EnableFullscreen;
		if (Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
			if (PreferencesCache::EnableFullscreen) {
				device->setFullScreen(true, 0, 0);
			} else {
				device->setFullScreen(false, DefaultWidth, DefaultHeight);
			}
		}
		RefreshCursorMode();
		return;
	}
	if (_currentHandler != nullptr) {
		_currentHandler->OnKeyPressed(event);
	}
}

void GameEventHandler::OnKeyReleased(const Vorn::KeyboardEvent& event)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnKeyReleased(event);
	}
}

void GameEventHandler::OnTextInput(const Vorn::TextInputEvent& event)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnTextInput(event);
	}
}

void GameEventHandler::OnTouchEvent(const Vorn::TouchEvent& event)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnTouchEvent(event);
	}
}

void GameEventHandler::OnMouseButtonPressed(const Vorn::MouseEvent& event)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnMouseDown(event);
	}
}

void GameEventHandler::OnMouseButtonReleased(const Vorn::MouseEvent& event)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnMouseUp(event);
	}
}

void GameEventHandler::OnMouseMoved(const Vorn::MouseState& state)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnMouseMove(state);
	}
}

void GameEventHandler::OnMouseWheel(const Vorn::ScrollEvent& event)
{
	if (_currentHandler != nullptr) {
		_currentHandler->OnMouseWheel(event);
	}
}
