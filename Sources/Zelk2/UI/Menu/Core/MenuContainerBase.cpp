/*
 * Runs the section stack of a menu container, with its transitions, per-frame update, content
 * bounds and input forwarding. SwitchToSection() and LeaveSection() change the stack at once and
 * record a transition; UpdateSections() advances it, the canvases draw it through
 * SectionTransition::Apply(), and FinishTransition() hides or releases the outgoing section. Calls
 * into sections are mostly wrapped in a SectionCallScope, whose depth tells Retire() whether a
 * removed section may be destroyed now or must wait. Transitions and clipping need content bounds,
 * so ComputeUiViewSize() has to run before the first section can be clipped.
 */
#include "Zelk2/UI/Menu/Core/MenuContainerBase.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::UI::Menu
{
	namespace
	{
		// All-zero bounds mean that ComputeUiViewSize() has not run yet, so callers neither
		// animate nor clip.
		bool isZero(const Vorn::Recti& rect)
		{
			return rect.X == 0 && rect.Y == 0 && rect.W == 0 && rect.H == 0;
		}

		bool isEmpty(const Vorn::Recti& rect)
		{
			return rect.W <= 0 || rect.H <= 0;
		}

		/** The smallest rectangle holding both non-empty ones; the non-empty one alone; the whole view when both are empty. */
		Vorn::Recti combineClipRectangles(const Vorn::Recti& a, const Vorn::Recti& b, Vorn::Vector2i viewSize)
		{
			if (isEmpty(a) && isEmpty(b)) {
				return Vorn::Recti(0, 0, viewSize.X, viewSize.Y);
			}
			if (isEmpty(a)) {
				return b;
			}
			if (isEmpty(b)) {
				return a;
			}
			// (0, 50, 320, 100) and (20, 30, 200, 60) combine to (0, 30, 320, 120).
			const std::int32_t left = std::min(a.X, b.X);
			const std::int32_t top = std::min(a.Y, b.Y);
			const std::int32_t right = std::max(a.X + a.W, b.X + b.W);
			const std::int32_t bottom = std::max(a.Y + a.H, b.Y + b.H);
			return Vorn::Recti(left, top, right - left, bottom - top);
		}

		float clamp01(float value)
		{
			return (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
		}
	}

	float EaseOutCubic(float x)
	{
		// Fast at first, then slowing: 0 gives 0, 0.5 gives 0.875 and 1 gives 1.
		const float inverse = 1.0f - x;
		return 1.0f - inverse * inverse * inverse;
	}

	float EaseOutElastic(float x)
	{
		// A decaying sine around 1 with a period of 0.3. It starts at 0, overshoots to about 1.35
		// at x = 0.15 and ends within 0.001 of 1, so users must cope with values above 1.
		return std::pow(2.0f, -10.0f * x) * std::sin((x - 0.075f) * 20.94395f) + 1.0f;
	}

	IMenuContainer::~IMenuContainer() = default;

	void SectionTransition::Apply(Canvas& canvas, bool incoming, const SectionTransitionInfo& info, Vorn::Vector2i viewSize) const
	{
		const float f = (info.Easing != nullptr ? info.Easing(clamp01(Progress)) : clamp01(Progress));
		// Going back mirrors the slide directions of going forward.
		const float d = (State == Back ? -1.0f : 1.0f);
		const float w = float(viewSize.X);
		const float h = float(viewSize.Y);
		Vorn::Vector2f offset;
		float scale = 1.0f;
		float alpha = 1.0f;
		switch (info.Type) {
			case TransitionType::Fade:
				alpha = (incoming ? f : 1.0f - f);
				break;
			case TransitionType::SlideHorizontal:
				// For a view 400 wide going forward, the incoming side moves from 72 to 0 while
				// the outgoing one moves from 0 to -72.
				offset = (incoming ? Vorn::Vector2f(d * w * (1.0f - f) * 0.18f, 0.0f) : Vorn::Vector2f(-d * w * f * 0.18f, 0.0f));
				alpha = (incoming ? f : 1.0f - f);
				break;
			case TransitionType::SlideVertical:
				offset = (incoming ? Vorn::Vector2f(0.0f, -d * h * (1.0f - f) * 0.18f) : Vorn::Vector2f(0.0f, d * h * f * 0.18f));
				alpha = (incoming ? f : 1.0f - f);
				break;
			case TransitionType::Zoom:
				// The view's centre stays where it is.
				scale = (incoming ? 0.9f + 0.1f * f : 1.0f + 0.1f * f);
				// Makes up for scaling about the origin: at width 400 and scale 0.9 the offset is
				// 20, and the centre stays at 200 * 0.9 + 20 = 200.
				offset = Vorn::Vector2f(w * 0.5f * (1.0f - scale), h * 0.5f * (1.0f - scale));
				alpha = (incoming ? f : 1.0f - f);
				break;
			default:
				break;
		}
		canvas.DrawOffset = offset;
		canvas.DrawScale = scale;
		// The alpha is clamped again because an overshooting easing leaves the range: f = 1.35
		// would give the outgoing side -0.35.
		canvas.DrawColor = Vorn::Colorf(1.0f, 1.0f, 1.0f, clamp01(alpha));
	}

	MenuContainerBase::SectionCallScope::~SectionCallScope()
	{
		// Scopes can nest, for example when an update switches sections. Only the outermost one
		// destroys what was retired, once no section call is on the call stack.
		if (--_owner._sectionCallDepth == 0) {
			while (!_owner._retiredSections.empty()) {
				_owner._retiredSections.pop_back();
			}
		}
	}

	MenuContainerBase::MenuContainerBase()
		: _currentCanvas(MainCanvas), _metadata(nullptr), _smallFont(nullptr), _mediumFont(nullptr), _pressedActions(0),
			_lastNavigationFlags(NavigationFlags::AllowAll), _touchTime(0.0f), _layoutChanged(false), _sectionCallDepth(0)
	{
	}

	MenuContainerBase::~MenuContainerBase()
	{
		while (!_playingSounds.empty()) {
			_playingSounds.pop_back();
		}
		// The canvases hold a plain pointer to this container, so they go before the sections and
		// the rest of its state.
		for (std::int32_t i = 2; i >= 0; i--) {
			_canvases[i].reset();
		}
		_transition.Leaving.reset();
		// Popping one at a time destroys a covering section before the one beneath it.
		while (!_sections.empty()) {
			_sections.pop_back();
		}
		while (!_retiredSections.empty()) {
			_retiredSections.pop_back();
		}
	}

	MenuSection* MenuContainerBase::SwitchToSection(std::unique_ptr<MenuSection>&& section)
	{
		// A null section changes nothing, and a running transition goes on.
		if (section == nullptr) {
			return GetCurrentSection();
		}
		// There is room for one transition only, so a running one is completed first, including
		// the OnHide() it still owes.
		if (_transition.State != SectionTransition::None) {
			FinishTransition();
		}
		const SectionTransitionInfo info = section->GetTransition();
		MenuSection* previous = GetCurrentSection();
		// A first section has nothing to leave from, so it appears at once, as does any section
		// pushed before the bounds are known.
		const bool animated = (previous != nullptr && !isZero(_contentBounds) && info.Type != TransitionType::None && info.Duration > 0.0f);
		// When animated, the previous section is still drawn, so its OnHide() waits for
		// FinishTransition().
		if (previous != nullptr && !animated) {
			previous->OnHide();
		}

		MenuSection* shown = section.get();
		// Pushed before OnShow() runs, so that the section already finds itself as the current
		// one.
		_sections.push_back(std::move(section));
		{
			SectionCallScope scope(*this);
			shown->OnShow(this);
		}

		if (animated) {
			// Both sections are drawn during the transition, so the clip area must hold both.
			// UpdateSections() narrows it to the new section at the end.
			SetClipRectangle(shown->GetClipRectangle(_contentBounds), previous->GetClipRectangle(_contentBounds));
			_transition.State = SectionTransition::Forward;
			_transition.Previous = previous;
			_transition.Progress = 0.0f;
			_transitionInfo = info;
		} else if (!isZero(_contentBounds)) {
			SetClipRectangle(shown->GetClipRectangle(_contentBounds), {});
		}
		return GetCurrentSection();
	}

	void MenuContainerBase::LeaveSection()
	{
		if (_sections.empty()) {
			return;
		}
		// If the top section was still coming in, this first hides the one it covers, which then
		// gets its OnShow() below in the right order.
		if (_transition.State != SectionTransition::None) {
			FinishTransition();
		}
		std::unique_ptr<MenuSection> taken = std::move(_sections.back());
		_sections.pop_back();

		MenuSection* current = GetCurrentSection();
		// The last section goes without a transition, as there is nothing to return to.
		if (current == nullptr) {
			Retire(std::move(taken));
			return;
		}
		{
			SectionCallScope scope(*this);
			current->OnShow(this);
		}
		// The leaving section's own transition is used, played in the Back direction.
		const SectionTransitionInfo info = taken->GetTransition();
		const bool animated = (!isZero(_contentBounds) && info.Type != TransitionType::None && info.Duration > 0.0f);
		if (animated) {
			SetClipRectangle(current->GetClipRectangle(_contentBounds), taken->GetClipRectangle(_contentBounds));
			_transition.State = SectionTransition::Back;
			// The transition now owns the popped section, which must stay alive to be drawn until
			// FinishTransition() retires it.
			_transition.Leaving = std::move(taken);
			_transition.Progress = 0.0f;
			_transitionInfo = info;
		} else {
			if (!isZero(_contentBounds)) {
				SetClipRectangle(current->GetClipRectangle(_contentBounds), {});
			}
			Retire(std::move(taken));
		}
	}

	MenuSection* MenuContainerBase::GetCurrentSection()
	{
		return (_sections.empty() ? nullptr : _sections.back().get());
	}

	MenuSection* MenuContainerBase::GetUnderlyingSection()
	{
		return (_sections.size() < 2 ? nullptr : _sections[_sections.size() - 2].get());
	}

	Vorn::Recti MenuContainerBase::GetContentBounds()
	{
		return _contentBounds;
	}

	bool MenuContainerBase::IsTouchActive()
	{
		return _touchTime > 0.0f;
	}

	void MenuContainerBase::FinishTransition()
	{
		// Only a forward transition leaves a covered section that has not been hidden yet; in a
		// back transition the outgoing section is retired instead.
		if (_transition.State == SectionTransition::Forward && _transition.Previous != nullptr) {
			SectionCallScope scope(*this);
			_transition.Previous->OnHide();
		}
		if (_transition.Leaving != nullptr) {
			Retire(std::move(_transition.Leaving));
		}
		_transition.Previous = nullptr;
		_transition.Progress = 0.0f;
		_transition.State = SectionTransition::None;
	}

	void MenuContainerBase::ClearSections()
	{
		if (_transition.State != SectionTransition::None) {
			FinishTransition();
		}
		while (!_sections.empty()) {
			// Taken off the stack before it is retired, so GetCurrentSection() cannot return a
			// section that is being destroyed.
			std::unique_ptr<MenuSection> section = std::move(_sections.back());
			_sections.pop_back();
			Retire(std::move(section));
		}
	}

	void MenuContainerBase::Retire(std::unique_ptr<MenuSection>&& section)
	{
		if (_sectionCallDepth > 0) {
			// Its own call is still running: it goes when that call has returned.
			_retiredSections.push_back(std::move(section));
		} else {
			section.reset();
		}
	}

	void MenuContainerBase::SetClipRectangle(const Vorn::Recti& a, const Vorn::Recti& b)
	{
		Rendering::UpscaleRenderPassWithLayers* pass = GetUpscalePass();
		Vorn::Viewport* clipped = (pass != nullptr ? pass->GetClippedViewport() : nullptr);
		if (clipped == nullptr) {
			return;
		}
		Vorn::Recti rect = combineClipRectangles(a, b, pass->GetViewSize());
		const std::int32_t factor = pass->GetUpscaleFactor();
		// The rectangle is in view pixels and the scissor in the pass's enlarged pixels: factor 2
		// turns (0, 30, 320, 120) into (0, 60, 640, 240).
		if (factor >= 2) {
			rect = Vorn::Recti(rect.X * factor, rect.Y * factor, rect.W * factor, rect.H * factor);
		}
		clipped->SetScissorRect(rect);
	}

	void MenuContainerBase::ApplyCommonPreferencesChanged(ChangedPreferencesType type)
	{
		if (HasFlag(type, ChangedPreferencesType::Language)) {
			// Every text is translated again by sections made anew.
			ResetSections();
		} else if (HasFlag(type, ChangedPreferencesType::SafeArea)) {
			Rendering::UpscaleRenderPassWithLayers* pass = GetUpscalePass();
			ComputeUiViewSize(pass != nullptr ? pass->GetViewSize() : GetViewSize());
			_layoutChanged = true;
		}
		if (HasFlag(type, ChangedPreferencesType::ControlScheme)) {
			// The input that changed the bindings must not act as a menu action as well.
			_pressedActions = 0xFFFFFFFFu;
		}
	}

	void MenuContainerBase::RemoveStoppedSounds()
	{
		for (std::size_t i = 0; i < _playingSounds.size();) {
			if (_playingSounds[i]->state() == Vorn::IAudioPlayer::PlayerState::Stopped) {
				// Fills the gap with the last entry, as order does not matter here. The index
				// stays put because the entry moved in has not been checked yet.
				_playingSounds[i] = std::move(_playingSounds.back());
				_playingSounds.pop_back();
			} else {
				i++;
			}
		}
	}

	void MenuContainerBase::UpdateSections(float timeMult)
	{
		if (_layoutChanged) {
			// Cleared before the calls, so a layout change requested during them is kept for the
			// next update.
			_layoutChanged = false;
			SectionCallScope scope(*this);
			// Covered sections are laid out as well, since they can return to the top later. The
			// size is read again each time because a call may change the stack.
			for (std::size_t i = 0; i < _sections.size(); i++) {
				_sections[i]->OnLayoutChanged(this);
			}
			if (MenuSection* current = GetCurrentSection()) {
				SetClipRectangle(current->GetClipRectangle(_contentBounds), {});
			}
		}
		if (_transition.State != SectionTransition::None) {
			// With a duration of 20 and a timeMult of 1, each update adds 0.05. A duration of 0
			// finishes at once.
			_transition.Progress += (_transitionInfo.Duration > 0.0f ? timeMult / _transitionInfo.Duration : 1.0f);
			if (_transition.Progress >= 1.0f) {
				FinishTransition();
				if (MenuSection* current = GetCurrentSection()) {
					SetClipRectangle(current->GetClipRectangle(_contentBounds), {});
				}
			}
		}
		// Looked up again because the steps above may have changed the stack. During a transition
		// only the incoming section is updated.
		if (MenuSection* current = GetCurrentSection()) {
			SectionCallScope scope(*this);
			current->OnUpdate(timeMult);
		}
	}

	void MenuContainerBase::UpdateFrame(float timeMult)
	{
		// Actions come first, so that the section update at the end sees this frame's presses.
		UpdatePressedActions();
		RemoveStoppedSounds();
		if (_touchTime > 0.0f) {
			_touchTime -= timeMult;
		}
		UpdateSections(timeMult);
	}

	void MenuContainerBase::ComputeUiViewSize(const Vorn::Vector2i& viewSize)
	{
		const float w = float(viewSize.X);
		const float h = float(viewSize.Y);
		// The header starts from the view's aspect ratio: 640 by 360 gives 72.5. A width of 0
		// skips the division.
		float header = (w > 0.0f ? 200.0f * h / w - 40.0f : 0.0f);
		// The three cases amount to limiting the value to 30 to 70 and taking off 8, so the header
		// runs from 22 to 62 without a jump.
		if (header < 30.0f) {
			header = 22.0f;
		} else if (header > 70.0f) {
			header = 62.0f;
		} else {
			header -= 8.0f;
		}
		// Runs from 0 at a height of 272 to 1 at 400. At 640 by 360 it is 0.6875, which gives a
		// header of 62 * 0.6875 + 8 = 50.625 and a footer of 25. The outer cases meet the blend at
		// both ends.
		const float t = (h - 272.0f) / 128.0f;
		float footer;
		if (t < 0.0f) {
			header = 8.0f;
			footer = 14.0f;
		} else if (t > 1.0f) {
			header += 8.0f;
			footer = 30.0f;
		} else {
			header = header * t + 8.0f;
			footer = 14.0f + 16.0f * t;
		}
		const std::int32_t top = std::int32_t(SafeAreaInset(viewSize.Y, PreferencesCache::SafeAreaMargins[1]));
		const std::int32_t bottom = std::int32_t(SafeAreaInset(viewSize.Y, PreferencesCache::SafeAreaMargins[3]));
		// The safe area insets narrow the bounds vertically only; the width stays that of the
		// view.
		_contentBounds = Vorn::Recti(0, std::int32_t(30.0f + header) + top, viewSize.X, viewSize.Y - top - bottom - std::int32_t(header + footer));
	}

	void MenuContainerBase::ForwardKeyPressed(const Vorn::KeyboardEvent& event)
	{
		if (MenuSection* current = GetCurrentSection()) {
			// The section may remove itself in response to the key; the scope keeps it alive until
			// its handler has returned.
			SectionCallScope scope(*this);
			current->OnKeyPressed(event);
		}
	}

	void MenuContainerBase::ForwardKeyReleased(const Vorn::KeyboardEvent& event)
	{
		if (MenuSection* current = GetCurrentSection()) {
			SectionCallScope scope(*this);
			current->OnKeyReleased(event);
		}
	}

	void MenuContainerBase::ForwardTextInput(const Vorn::TextInputEvent& event)
	{
		if (MenuSection* current = GetCurrentSection()) {
			SectionCallScope scope(*this);
			current->OnTextInput(event);
		}
	}

	void MenuContainerBase::ForwardTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		// Started before the section is looked up, so a touch counts even while the stack is
		// empty, and the section's handler already sees IsTouchActive() as true.
		_touchTime = TouchActiveFrames;
		if (MenuSection* current = GetCurrentSection()) {
			SectionCallScope scope(*this);
			current->OnTouchEvent(event, viewSize);
		}
	}
}
