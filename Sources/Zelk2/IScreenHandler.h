#pragma once

#include "Vorn/Base/TypeId.h"
#include "Vorn/Input/InputEvents.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Zelk2
{
	/**
		The base of every screen the root controller can hold as its current screen: the levels, the
		main menu, the loading screen and the cinematics player. The root controller forwards its frame
		hooks, the viewport set-up, the input events, the suspend notice and the cursor question here,
		and tells screens apart with RuntimeCast(). Every operation has a default, so a screen overrides
		only what it uses.

		Screens are always made by Create(): one shared allocation with the weak self-reference attached,
		so a screen can bind deferred work to its own lifetime (weak_from_this()). All operations are
		called on the main thread, and a screen is always released there.
	*/
	class IScreenHandler : public std::enable_shared_from_this<IScreenHandler>
	{
	public:
		/** RuntimeCast(): this object when it is of the class with `typeId` (its own or a base's), else null. */
		VORN_TYPE_ID(RuntimeCast, 0x93983F75DC1CE2A2ull)

		IScreenHandler() = default;
		virtual ~IScreenHandler();

		IScreenHandler(const IScreenHandler&) = delete;
		IScreenHandler& operator=(const IScreenHandler&) = delete;

		/** The size the screen renders at; (0, 0) when it draws nothing. */
		virtual Vorn::Vector2i GetViewSize();
		virtual void OnBeginFrame();
		virtual void OnEndFrame();
		/** The drawable size changed or the screen became current: the viewports to draw were emptied, register them again. */
		virtual void OnInitializeViewport(std::int32_t width, std::int32_t height);
		virtual void OnKeyPressed(const Vorn::KeyboardEvent& event);
		virtual void OnKeyReleased(const Vorn::KeyboardEvent& event);
		virtual void OnTextInput(const Vorn::TextInputEvent& event);
		virtual void OnTouchEvent(const Vorn::TouchEvent& event);
		virtual void OnMouseDown(const Vorn::MouseEvent& event);
		virtual void OnMouseUp(const Vorn::MouseEvent& event);
		virtual void OnMouseMove(const Vorn::MouseState& state);
		virtual void OnMouseWheel(const Vorn::ScrollEvent& event);
		virtual void OnSuspend();
		/** 0 follows the window mode (hidden in full screen), 1 always shows the cursor, 2 always hides it. */
		virtual std::int32_t GetCursorMode();

		/** `T` when this screen is one (answers T::TypeId), else null. */
		template<class T>
		T* As()
		{
			return static_cast<T*>(RuntimeCast(T::TypeId));
		}

		/** Makes a screen in one shared allocation, its weak self-reference attached. */
		template<class T, class... Args>
		static std::shared_ptr<T> Create(Args&&... args)
		{
			return std::make_shared<T>(std::forward<Args>(args)...);
		}
	};

	/** `screen` as `T` sharing its ownership, or empty when it is no `T`. */
	template<class T>
	std::shared_ptr<T> RuntimeCastShared(const std::shared_ptr<IScreenHandler>& screen)
	{
		if (screen == nullptr) {
			return {};
		}
		T* cast = screen->As<T>();
		return (cast != nullptr ? std::shared_ptr<T>(screen, cast) : std::shared_ptr<T>());
	}
}
