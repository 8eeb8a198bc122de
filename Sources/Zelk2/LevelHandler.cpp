/*
 * Runs a level that is nothing but its name, and returns to the main menu on Escape. Both
 * Initialize() overloads set _levelName only once their checks pass, so a failed start or resume
 * leaves the earlier name. SerializeResumableToStream() writes a length and then the bytes, the
 * form the stream overload reads back.
 */
#include "Zelk2/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/ContentResolver.h"
#include "Zelk2/IRootController.h"

using Haxel::Containers::StringView;

namespace Zelk2
{
	LevelHandler::LevelHandler(IRootController* root) : _root(root) {}

	LevelHandler::~LevelHandler() = default;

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
		// The least level part of the resume file: the level's name, as SerializeResumableToStream() wrote it.
		static_cast<void>(version);
		const std::uint32_t length = src.ReadVariableUint32();
		// Checked before the buffer is allocated, so a damaged length cannot ask for a huge one.
		if (length == 0 || length > MaxResumedNameLength) {
			LOGE("Cannot resume the level: its saved state is damaged");
			return false;
		}
		Haxel::Containers::String name(Haxel::Containers::Uninitialized, length);
		if (src.ReadFully(name.data(), length) != std::int64_t(length) || !IsSafeContentName(name)) {
			LOGE("Cannot resume the level: its saved state is damaged");
			return false;
		}
		_levelName = std::move(name);
		return true;
	}

	bool LevelHandler::SerializeResumableToStream(Haxel::IO::Stream& dest)
	{
		// A zero length would be refused on resume, so nothing is written.
		if (_levelName.empty()) {
			return false;
		}
		dest.WriteVariableUint32(std::uint32_t(_levelName.size()));
		return dest.Write(_levelName.data(), std::int64_t(_levelName.size())) == std::int64_t(_levelName.size());
	}

	bool LevelHandler::IsLocalSession() const
	{
		return true;
	}

	bool LevelHandler::LevelFileExists(StringView levelName)
	{
		// The order matters: empty and unsafe names are turned down before the resolver is asked.
		return !levelName.empty() && IsSafeContentName(levelName) && ContentResolver::Get().LevelExists(levelName);
	}
}
