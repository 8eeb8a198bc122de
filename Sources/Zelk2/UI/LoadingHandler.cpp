#include "Zelk2/UI/LoadingHandler.h"

#include "Zelk2/IRootController.h"

namespace Zelk2::UI
{
	LoadingHandler::LoadingHandler(IRootController* root, bool fadeIn, Callback&& callback)
		: _root(root), _callback(std::move(callback)), _fade(fadeIn ? 1.0f : 0.0f), _shownProgress(-1.0f)
	{
	}

	LoadingHandler::~LoadingHandler() = default;

	void LoadingHandler::OnBeginFrame()
	{
		_shownProgress = _root->GetConversionProgress();
		if (_callback && _callback(_root)) {
			_callback = {};
		}
	}
}
