/*
 * Edits the four screen margins in PreferencesCache directly, so that the preview, the row texts
 * and the drag handling all work from the same stored values. Margins are kept in thousandths of
 * the view's width or height and turned into pixels for the current view by ComputeSafeRect. Keys
 * change them through ChangeMargin, a finger through OnTouchEvent, and both only set a dirty flag;
 * the destructor does the saving. GetCurrentEdge joins the two ways of editing by telling the key
 * repeat and the drawing which edge is meant.
 */
#include "Zelk2/UI/Menu/Options/SafeAreaSection.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Canvas.h"

#include <algorithm>
#include <cmath>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr float ChoiceHeight = 44.0f;
		constexpr float ChoiceArrowSpread = 16.0f;
		constexpr float ResetHeight = 36.0f;
		/** How near an edge a finger must come to take it. */
		constexpr float GrabDistance = 14.0f;
		/** The step of Left and Right: 0.5 %. */
		constexpr std::int32_t KeyStep = 5;

		/** round(margin × dimension × 0.001) in single precision, halves away from zero; 0 for no margin. */
		float marginPixels(std::uint16_t margin, std::int32_t dimension) noexcept
		{
			// A margin of 25 on a 1280 pixel wide view gives 25 × 1280 × 0.001 = 32 pixels.
			return (margin == 0 ? 0.0f : std::round(float(margin) * float(dimension) * 0.001f));
		}

		/** Centre of touch button `i` in a view of (w, h). */
		Vorn::Vector2f touchButtonCenter(const TouchButtonInfo& button, float r, float w, float h) noexcept
		{
			// Alignment picks the corner that X and Y are counted from: 0 bottom left, 1 bottom
			// right, 2 top left, 3 top right. Any other value centres the button horizontally at
			// the top and ignores X. The offsets reach the button's near sides, so the radius is
			// added to get to its centre.
			switch (button.Alignment) {
				case 0: return Vorn::Vector2f(button.X + r, h - button.Y - r);
				case 1: return Vorn::Vector2f(w - button.X - r, h - button.Y - r);
				case 2: return Vorn::Vector2f(button.X + r, button.Y + r);
				case 3: return Vorn::Vector2f(w - button.X - r, button.Y + r);
				default: return Vorn::Vector2f(w * 0.5f, button.Y + r);
			}
		}
	}

	// An edge and a pointer of -1 mean that no drag is running; the two are set and cleared
	// together.
	SafeAreaSection::SafeAreaSection() : _isDirty(false), _animationTime(0.0f), _activeEdge(-1), _activePointerId(-1), _repeatTimer(0.0f, 0.0f) {}

	SafeAreaSection::~SafeAreaSection()
	{
		// The edits are already in PreferencesCache by now; what remains is to write them and to
		// tell the container.
		if (_isDirty) {
			_isDirty = false;
			PreferencesCache::Save();
			if (_root != nullptr) {
				_root->ApplyPreferencesChanged(ChangedPreferencesType::SafeArea);
			}
		}
	}

	Vorn::Vector4f SafeAreaSection::ComputeSafeRect(const Vorn::Vector2i& viewSize) noexcept
	{
		const std::uint16_t* m = PreferencesCache::SafeAreaMargins;
		// The last two components are edge positions, not a size, so the right and bottom margins
		// are subtracted from the view's dimensions.
		return Vorn::Vector4f(marginPixels(m[0], viewSize.X), marginPixels(m[1], viewSize.Y), float(viewSize.X) - marginPixels(m[2], viewSize.X),
			float(viewSize.Y) - marginPixels(m[3], viewSize.Y));
	}

	String SafeAreaSection::FormatMarginText(std::int32_t margin, const Vorn::Vector2i& viewSize)
	{
		const std::uint16_t value = PreferencesCache::SafeAreaMargins[margin];
		if (value == 0) {
			return String(Vorn::I18n::Get().GetTranslation("None"));
		}
		// Even margins (left, right) are measured against the width, odd ones against the height.
		// A left margin of 25 in a 1280 pixel wide view reads "2.5% (32 px)".
		const std::int32_t dimension = ((margin & 1) == 0 ? viewSize.X : viewSize.Y);
		return Haxel::format("{}.{}% ({} px)", value / 10, value % 10, std::int32_t(marginPixels(value, dimension)));
	}

	std::int32_t SafeAreaSection::GetCurrentEdge() const noexcept
	{
		if (_activeEdge != -1) {
			return _activeEdge;
		}
		// Rows 0 to 3 carry the same numbers as the margins; row 4 is Reset and edits no edge.
		if (_list != nullptr && _list->SelectedIndex >= 0 && _list->SelectedIndex <= 3) {
			return _list->SelectedIndex;
		}
		return -1;
	}

	void SafeAreaSection::ChangeMargin(std::int32_t margin, std::int32_t delta)
	{
		std::uint16_t& value = PreferencesCache::SafeAreaMargins[margin];
		// The sum is made in signed 32-bit arithmetic, so a step below zero is clamped instead of
		// wrapping the unsigned value: 3 - 5 gives 0.
		const std::uint16_t updated = std::uint16_t(std::clamp(std::int32_t(value) + delta, 0, std::int32_t(PreferencesCache::MaxSafeAreaMargin)));
		if (updated != value) {
			value = updated;
			_isDirty = true;
		}
	}

	void SafeAreaSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		if (_list != nullptr) {
			return;
		}
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_title = i18n.GetTranslation("Safe Area");
		_list = std::make_unique<ScrollableMenuList>();
		const char* captions[] = {"Left Margin", "Top Margin", "Right Margin", "Bottom Margin"};
		for (std::int32_t i = 0; i < 4; i++) {
			AddChoice(i18n.GetTranslation(captions[i]), [this, i] {
				// The text is kept in a member because the returned view only points at it; a
				// local string would be gone when the callback returns.
				_marginTexts[i] = FormatMarginText(i, _root != nullptr ? _root->GetViewSize() : Vorn::Vector2i(0, 0));
				return StringView(_marginTexts[i]);
			}, [this, i](std::int32_t direction) { ChangeMargin(i, KeyStep * direction); }, {.Height = ChoiceHeight, .ArrowSpread = ChoiceArrowSpread});
		}
		AddLink(i18n.GetTranslation("Reset"), [this] {
			for (std::uint16_t& margin : PreferencesCache::SafeAreaMargins) {
				margin = 0;
			}
			// Written on leaving even when nothing moved: the user asked for the defaults.
			_isDirty = true;
		}, ResetHeight);
		_list->SetSelectedIndex(0, false);
	}

	void SafeAreaSection::OnUpdate(float timeMult)
	{
		if (_root == nullptr) {
			return;
		}
		_animationTime += 0.07f * timeMult;
		const bool left = _root->ActionPressed(PlayerAction::Left);
		const bool right = _root->ActionPressed(PlayerAction::Right);
		const std::int32_t edge = GetCurrentEdge();
		// With no edge to edit, or with neither or both directions held, the repeat starts over.
		if (edge < 0 || left == right) {
			_repeatTimer = Vorn::Vector2f(0.0f, 0.0f);
		} else if (_root->ActionHit(PlayerAction::Left) || _root->ActionHit(PlayerAction::Right)) {
			// The list makes the first step of the hit itself.
			_repeatTimer = Vorn::Vector2f(26.0f, 0.0f);
		} else {
			_repeatTimer = Vorn::Vector2f(_repeatTimer.X - timeMult, _repeatTimer.Y + timeMult);
			if (_repeatTimer.X <= 0.0f) {
				// Repeated steps come every 5 frames at first and every 2 once the direction has
				// been held for 60, counted at a timeMult of 1.
				_repeatTimer.X = (_repeatTimer.Y >= 60.0f ? 2.0f : 5.0f);
				ChangeMargin(edge, left ? -KeyStep : KeyStep);
			}
		}
		ScrollableMenuSection::OnUpdate(timeMult);
	}

	void SafeAreaSection::DrawOutline(const Vorn::Vector4f& rect, const Vorn::Colorf& color)
	{
		const float width = rect.Z - rect.X;
		const float height = rect.W - rect.Y;
		// An empty or inverted rectangle draws nothing; OnDraw relies on this when margins or
		// touch buttons leave no room.
		if (width <= 0.0f || height <= 0.0f) {
			return;
		}
		_root->DrawSolid(rect.X, rect.Y, 800, Alignment::TopLeft, Vorn::Vector2f(width, 1.0f), color);
		_root->DrawSolid(rect.X, rect.W - 1.0f, 800, Alignment::TopLeft, Vorn::Vector2f(width, 1.0f), color);
		// The sides start below the top line and end above the bottom one, so the translucent
		// corners are not blended twice.
		_root->DrawSolid(rect.X, rect.Y + 1.0f, 800, Alignment::TopLeft, Vorn::Vector2f(1.0f, height - 2.0f), color);
		_root->DrawSolid(rect.Z - 1.0f, rect.Y + 1.0f, 800, Alignment::TopLeft, Vorn::Vector2f(1.0f, height - 2.0f), color);
	}

	void SafeAreaSection::OnDraw(Canvas* canvas)
	{
		if (_root == nullptr || canvas == nullptr) {
			return;
		}
		const float w = float(canvas->ViewSize.X);
		const float h = float(canvas->ViewSize.Y);
		const Vorn::Vector4f safe = ComputeSafeRect(canvas->ViewSize);
		const float L = safe.X, T = safe.Y, R = safe.Z, B = safe.W;

		const Vorn::Colorf tint(0.32f, 0.0f, 0.0f, 0.45f);
		if (T > 0.0f) {
			_root->DrawSolid(0.0f, 0.0f, 570, Alignment::TopLeft, Vorn::Vector2f(w, T), tint);
		}
		if (B < h) {
			_root->DrawSolid(0.0f, B, 570, Alignment::TopLeft, Vorn::Vector2f(w, h - B), tint);
		}
		// The top and bottom strips span the full width, so the side strips fill only the height
		// between them; overlapping would darken the corners.
		if (B - T > 0.0f) {
			if (L > 0.0f) {
				_root->DrawSolid(0.0f, T, 570, Alignment::TopLeft, Vorn::Vector2f(L, B - T), tint);
			}
			if (R < w) {
				_root->DrawSolid(R, T, 570, Alignment::TopLeft, Vorn::Vector2f(w - R, B - T), tint);
			}
		}

		ScrollableMenuSection::OnDraw(canvas);

		if (_root->IsTouchActive()) {
			// Both tables are indexed by touch button and hold seven entries, so TouchButtonsCount
			// must not exceed seven. Sizes are diameters at Scale 1, and the radius divided by the
			// entry in Bases gives the drawing scale: button 0 at Scale 1 has a radius of 66.6 and
			// is drawn at 66.6 / 46, about 1.45.
			constexpr float Sizes[] = {360.0f * 0.37f, 360.0f * 0.172f, 360.0f * 0.172f, 360.0f * 0.172f, 360.0f * 0.098f, 360.0f * 0.098f, 35.28f};
			constexpr float Bases[] = {46.0f, 35.0f, 35.0f, 35.0f, 20.0f, 20.0f, 17.5f};
			float rightExtent = 0.0f;
			for (std::int32_t i = 0; i < PreferencesCache::TouchButtonsCount; i++) {
				const TouchButtonInfo& button = PreferencesCache::TouchButtons[i];
				const float r = Sizes[i] * button.Scale * 0.5f;
				const Vorn::Vector2f center = touchButtonCenter(button, r, w, h);
				_root->DrawElement(AnimState(130 + i), -1, center.X, center.Y, 798, Alignment::Center, Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.22f), r / Bases[i],
					r / Bases[i]);
				// Only buttons 1 to 3 count here, and only when anchored to the right side; the
				// one reaching furthest in sets the extent. 61.92 is their diameter at Scale 1,
				// 360 × 0.172.
				if (i >= 1 && i <= 3 && (button.Alignment == 1 || button.Alignment == 3)) {
					rightExtent = std::max(rightExtent, 61.92f * button.Scale + button.X + 8.0f);
				}
			}
			const TouchButtonInfo& pad = PreferencesCache::TouchButtons[0];
			// 133.2 is button 0's diameter at Scale 1, 360 × 0.37. With L and X at 0 the free span
			// starts at 133.2 + 8 = 141.2.
			const float left = L + 133.2f * pad.Scale + pad.X + 8.0f;
			// Never left of `left`: when the buttons meet, the width becomes 0 and DrawOutline
			// skips the frame.
			const float right = std::max(left, R - rightExtent);
			if (left - L > 1.0f || R - right > 1.0f) {
				DrawOutline(Vorn::Vector4f(left, T, right, std::max(T, B)), Vorn::Colorf(0.35f, 0.65f, 1.0f, 0.4f));
			}
		}

		DrawOutline(safe, Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.55f));

		if (R > L && B > T) {
			// Half the side at most, so that marks from opposite corners meet but do not overlap:
			// a rectangle 20 wide gets marks 10 long.
			const float a = std::min(16.0f, (R - L) / 2.0f);
			const float b = std::min(16.0f, (B - T) / 2.0f);
			const Vorn::Colorf mark(1.0f, 1.0f, 1.0f, 0.85f);
			auto bar = [this, &mark](float x, float y, float sx, float sy) { _root->DrawSolid(x, y, 802, Alignment::TopLeft, Vorn::Vector2f(sx, sy), mark); };
			bar(L, T, a, 2.0f);
			bar(L, T, 2.0f, b);
			bar(R - a, T, a, 2.0f);
			bar(R - 2.0f, T, 2.0f, b);
			bar(L, B - 2.0f, a, 2.0f);
			bar(L, B - b, 2.0f, b);
			bar(R - a, B - 2.0f, a, 2.0f);
			bar(R - 2.0f, B - b, 2.0f, b);
		}

		const std::int32_t edge = GetCurrentEdge();
		if (edge < 0) {
			return;
		}
		// The pulse runs between 0.4 and 0.95. A full cycle takes 4 units of _animationTime, about
		// 57 frames at 0.07 each.
		const float alpha = std::clamp((std::sin(_animationTime * 3.14159265f / 2.0f) * 0.5f + 0.5f) * 0.55f + 0.4f, 0.0f, 1.0f);
		const Vorn::Colorf highlight(0.35f, 0.65f, 1.0f, alpha);
		switch (edge) {
			case 0: _root->DrawSolid(L, T, 804, Alignment::TopLeft, Vorn::Vector2f(2.0f, B - T), highlight); break;
			case 1: _root->DrawSolid(L, T, 804, Alignment::TopLeft, Vorn::Vector2f(R - L, 2.0f), highlight); break;
			case 2: _root->DrawSolid(R - 2.0f, T, 804, Alignment::TopLeft, Vorn::Vector2f(2.0f, B - T), highlight); break;
			default: _root->DrawSolid(L, B - 2.0f, 804, Alignment::TopLeft, Vorn::Vector2f(R - L, 2.0f), highlight); break;
		}
		const std::uint16_t m = PreferencesCache::SafeAreaMargins[edge];
		char label[16];
		// The returned length bounds the view passed to the drawing, so no terminator is needed. A
		// margin of 25 reads "2.5%".
		const std::size_t length = Haxel::formatInto(label, sizeof(label) - 1, "{}.{}%", m / 10, m % 10);
		float x, y;
		Alignment alignment;
		// The label sits inside the safe rectangle: 30 % down beside a left or right edge, centred
		// along a top or bottom one.
		switch (edge) {
			case 0: x = L + 5.0f, y = T + 0.3f * (B - T), alignment = Alignment::Left; break;
			case 2: x = R - 5.0f, y = T + 0.3f * (B - T), alignment = Alignment::Right; break;
			case 1: x = (L + R) / 2.0f, y = T + 4.0f, alignment = Alignment::Top; break;
			default: x = (L + R) / 2.0f, y = B - 4.0f, alignment = Alignment::Bottom; break;
		}
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(StringView(label, length), charOffset, x, y, 806, alignment, Vorn::Colorf(0.6f, 0.5f, 0.4f, 0.5f), 0.72f, 0.0f, 0.0f, 0.0f,
			0.0f, 0.9f, 1.0f);
	}

	// While an edge is held, events end here, those of other fingers included. Otherwise a `break`
	// leads to the base class call at the end, and a `return` keeps the event from the list.
	void SafeAreaSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		const float w = float(viewSize.X);
		const float h = float(viewSize.Y);
		auto findPointer = [&event](std::int32_t id) -> const Vorn::TouchEvent::Pointer* {
			// Capped so that the search stays inside the event's pointer array.
			const std::int32_t count = std::min(event.count, Vorn::TouchEvent::MaxPointers);
			for (std::int32_t i = 0; i < count; i++) {
				if (event.pointers[i].id == id) {
					return &event.pointers[i];
				}
			}
			return nullptr;
		};

		switch (event.type) {
			case Vorn::TouchEventType::Down:
			case Vorn::TouchEventType::PointerDown: {
				if (_activeEdge != -1) {
					return;
				}
				// actionIndex is matched against the pointers' ids, not used as a position in the
				// array.
				const Vorn::TouchEvent::Pointer* pointer = findPointer(event.actionIndex);
				if (pointer == nullptr) {
					break;
				}
				// Pointer coordinates are fractions of the view and are scaled to pixels, the unit
				// of the safe rectangle.
				const float px = pointer->x * w;
				const float py = pointer->y * h;
				const Vorn::Vector4f safe = ComputeSafeRect(viewSize);
				std::int32_t best = -1;
				float bestDistance = GrabDistance;
				auto consider = [&best, &bestDistance](std::int32_t edge, float distance) {
					// Strictly nearer: on equal distances the earlier of left, right, top, bottom stays.
					if (distance < bestDistance) {
						best = edge;
						bestDistance = distance;
					}
				};
				// An edge counts only when the finger is alongside it, with 14 pixels to spare
				// past its ends so that corners can be taken. There the nearer edge wins: 5 pixels
				// from the left and 3 from the top takes the top.
				if (py >= safe.Y - GrabDistance && py <= safe.W + GrabDistance) {
					consider(0, std::abs(px - safe.X));
					consider(2, std::abs(px - safe.Z));
				}
				if (px >= safe.X - GrabDistance && px <= safe.Z + GrabDistance) {
					consider(1, std::abs(py - safe.Y));
					consider(3, std::abs(py - safe.W));
				}
				if (best < 0) {
					break;
				}
				_activeEdge = best;
				_activePointerId = event.actionIndex;
				if (_list != nullptr) {
					// Selecting the row as well lets GetCurrentEdge go on naming this edge after
					// the finger lifts, so the keys continue with it.
					_list->SetSelectedIndex(best, false);
				}
				if (_root != nullptr) {
					_root->PlaySfx("MenuSelect", 0.4f);
				}
				return;
			}
			case Vorn::TouchEventType::Move: {
				if (_activeEdge == -1) {
					break;
				}
				const Vorn::TouchEvent::Pointer* pointer = findPointer(_activePointerId);
				// The dragging finger is not in this event: the margin stays, and the list still
				// does not get the move.
				if (pointer == nullptr) {
					return;
				}
				const float px = pointer->x * w;
				const float py = pointer->y * h;
				float d, dimension;
				// The distance is measured inwards from the view side that the dragged edge
				// belongs to.
				switch (_activeEdge) {
					case 0: d = px, dimension = w; break;
					case 1: d = py, dimension = h; break;
					case 2: d = w - px, dimension = w; break;
					default: d = h - py, dimension = h; break;
				}
				// Dragging the right edge to 1240 in a view 1280 wide gives 40 × 1000 / 1280 =
				// 31.25, stored as 31 (3.1 %). A finger beyond the view's side gives 0, and 300
				// caps the margin at 30 %. An empty view yields 0 without dividing.
				const std::int32_t margin = (dimension > 0.0f ? std::clamp(std::int32_t(std::lround(d * 1000.0f / dimension)), 0, 300) : 0);
				std::uint16_t& stored = PreferencesCache::SafeAreaMargins[_activeEdge];
				if (margin != stored) {
					stored = std::uint16_t(margin);
					_isDirty = true;
				}
				return;
			}
			case Vorn::TouchEventType::Up:
			case Vorn::TouchEventType::PointerUp:
				if (_activeEdge == -1) {
					break;
				}
				// Lifting another finger does not end the drag.
				if (event.actionIndex == _activePointerId) {
					_activeEdge = -1;
					_activePointerId = -1;
				}
				return;
			default:
				if (_activeEdge != -1) {
					return;
				}
				break;
		}
		ScrollableMenuSection::OnTouchEvent(event, viewSize);
	}
}
