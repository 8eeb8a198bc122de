#pragma once

// The loading screen, as the root controller reaches it. This is its least form: it draws nothing
// and polls its callback every frame. The game's user interface replaces the body.

#include "Shared/Containers/Function.h"
#include "Zelk2/IScreenHandler.h"

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::UI
{
	class LoadingHandler : public IScreenHandler
	{
	public:
		/** Polled once per frame, given the root controller, until it returns true. */
		using Callback = Haxel::Containers::Function<bool(IRootController*)>;

		/** `fadeIn` false starts the fade value at 0, true at 1. */
		LoadingHandler(IRootController* root, bool fadeIn, Callback&& callback = {});
		~LoadingHandler() override;

		void OnBeginFrame() override;

		/** 0 fades in, 1 is shown at once. */
		float GetFade() const noexcept { return _fade; }
		/** What the screen last read of the conversion's progress. */
		float GetShownProgress() const noexcept { return _shownProgress; }

	private:
		IRootController* _root;
		Callback _callback;
		float _fade;
		float _shownProgress;
	};
}
