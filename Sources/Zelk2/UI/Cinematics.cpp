#include "Zelk2/UI/Cinematics.h"

namespace Zelk2::UI
{
	Cinematics::Cinematics(IRootController* root, Haxel::Containers::StringView name, Callback&& callback)
		: _root(root), _name(name), _callback(std::move(callback))
	{
	}

	Cinematics::~Cinematics() = default;

	void Cinematics::OnBeginFrame()
	{
		if (_callback && _callback(_root, false)) {
			_callback = {};
		}
	}
}
