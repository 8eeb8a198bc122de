#pragma once

// One page of a menu: the base of every section that a menu container shows on its stack.

#include "Vorn/Base/TypeId.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Menu/Core/IMenuContainer.h"

#include <cstdint>

namespace Zelk2::UI
{
	class Canvas;
}

namespace Zelk2::UI::Menu
{
	/**
		A page of a menu. The container owns it from SwitchToSection() on; it is shown (OnShow) each
		time it becomes current, hidden (OnHide) when another covers it, and only the current section
		is updated, drawn and given input. It asks its container (`_root`, set by OnShow) for everything
		else. A section is created by the code that pushes it and never deletes itself. Main thread.
	*/
	class MenuSection
	{
	public:
		/** RuntimeCast(): this object when it is of the class with `typeId` (its own or a base's), else null. */
		VORN_TYPE_ID(RuntimeCast, 0xAB357CF9A80FD2F7ull)

		MenuSection();
		MenuSection(const MenuSection&) = delete;
		MenuSection& operator=(const MenuSection&) = delete;
		virtual ~MenuSection();

		/** The rectangle the clipped layer is cut to while this section is current; empty (the default) cuts nothing. */
		virtual Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds);
		/** The section became current; overrides keep `_root` as the base does. May run several times. */
		virtual void OnShow(IMenuContainer* root);
		/** Another section covers this one. */
		virtual void OnHide();
		/** The safe-area margins changed; called on every section of the stack. */
		virtual void OnLayoutChanged(IMenuContainer* root);
		/** Once per frame while current. */
		virtual void OnUpdate(float timeMult) = 0;
		/** The main layer. */
		virtual void OnDraw(Canvas* canvas) = 0;
		/** The clipped layer, cut to GetClipRectangle(). */
		virtual void OnDrawClipped(Canvas* canvas);
		/** The overlay layer, above the two others. */
		virtual void OnDrawOverlay(Canvas* canvas);
		virtual void OnKeyPressed(const Vorn::KeyboardEvent& event);
		virtual void OnKeyReleased(const Vorn::KeyboardEvent& event);
		virtual void OnTextInput(const Vorn::TextInputEvent& event);
		/** Finger positions are fractions of the window; multiplied by `viewSize` they are view pixels. */
		virtual void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) = 0;
		/** What input may become menu actions; both kinds by default. */
		virtual NavigationFlags GetNavigationFlags();
		/** A horizontal slide of 16 frames by default. */
		virtual SectionTransitionInfo GetTransition();

		/**
			Turns the held Up and Down actions into navigation steps with key repeat: a step at once,
			another after 26 frames and then one every 10 frames. `stepped` is set with every step. A
			direction held without a hit (masked as held by the container) makes no step until pressed anew.
		*/
		void HandleNavigationRepeat(float timeMult, bool& up, bool& down, bool& stepped);

		IMenuContainer* GetRoot() const noexcept
		{
			return _root;
		}

		/** `T` when this section is one (answers T::TypeId), else null. */
		template<class T>
		T* As()
		{
			return static_cast<T*>(RuntimeCast(T::TypeId));
		}

	protected:
		/** Set by OnShow(), cleared by OnHide(). */
		IMenuContainer* _root;
		/** Frames left until the next repeated navigation step. */
		float _navigationRepeatTime;
	};
}
