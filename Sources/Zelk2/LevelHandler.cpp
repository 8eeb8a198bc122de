#include "Zelk2/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/ContentResolver.h"
#include "Zelk2/IRootController.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2
{
	LevelHandler::LevelHandler(IRootController* root) : _root(root) {}

	LevelHandler::~LevelHandler() = default;

	void* LevelHandler::RuntimeCast(std::uint64_t typeId)
	{
		return (typeId == TypeId ? this : IScreenHandler::RuntimeCast(typeId));
	}

	void LevelHandler::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		if (event.sym == Vorn::KeySym::ESCAPE) {
			_root->GoToMainMenu(false);
		}
	}

	bool LevelHandler::Initialize(LevelInitialization& levelInit)
	{
		if (!LevelFileExists(levelInit.LevelName)) {
			LOGE("Cannot load level \"{}\"", levelInit.LevelName);
			return false;
		}
		_levelName = levelInit.LevelName;
		return true;
	}

	bool LevelHandler::Initialize(Haxel::IO::Stream& src, std::uint16_t version)
	{
		(void)src;
		(void)version;
		return false;
	}

	bool LevelHandler::SerializeResumableToStream(Haxel::IO::Stream& dest)
	{
		(void)dest;
		return false;
	}

	bool LevelHandler::IsLocalSession() const
	{
		return true;
	}

	bool LevelHandler::LevelFileExists(StringView levelName)
	{
		if (levelName.empty() || !IsSafeContentName(levelName)) {
			return false;
		}
		const String fileName = String(levelName) + StringView(".qzl");
		return !ContentResolver::Get().ResolveContentPath(Haxel::IO::FileSystem::CombinePath("Episodes", fileName)).empty();
	}
}
