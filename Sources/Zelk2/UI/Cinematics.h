#pragma once

// The cinematics player, as the root controller reaches it. This is its least form: no video ever
// opens, so the completion callback is polled from the first frame. The game's user interface
// replaces the body.

#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Zelk2/IScreenHandler.h"

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::UI
{
	class Cinematics : public IScreenHandler
	{
	public:
		/** Given the root controller and whether a video was opened; called once per frame after the video until it returns true. */
		using Callback = Haxel::Containers::Function<bool(IRootController*, bool)>;

		Cinematics(IRootController* root, Haxel::Containers::StringView name, Callback&& callback);
		~Cinematics() override;

		void OnBeginFrame() override;

		Haxel::Containers::StringView GetName() const noexcept { return _name; }

	private:
		IRootController* _root;
		Haxel::Containers::String _name;
		Callback _callback;
	};
}
