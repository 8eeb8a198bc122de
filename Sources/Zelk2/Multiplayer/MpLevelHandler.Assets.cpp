// The files a client must hold before it may load the server's level: where each is found, its
// checksum, and the thread that sends a peer those it lacks.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/IO/Stream.h"

namespace Zelk2::Multiplayer
{
	struct MpLevelHandler::AssetStreamJob
	{
	};

	bool MpLevelHandler::Initialize(const LevelInitialization& levelInit)
	{
		return LevelHandler::Initialize(levelInit);
	}

	Haxel::Containers::String MpLevelHandler::ResolveAssetPath(AssetType type, Haxel::Containers::StringView name, const std::uint8_t* serverId, bool forDownload)
	{
		static_cast<void>(type);
		static_cast<void>(name);
		static_cast<void>(serverId);
		static_cast<void>(forDownload);
		return {};
	}

	std::uint32_t MpLevelHandler::CalculateStreamCrc32(Haxel::IO::Stream& stream)
	{
		static_cast<void>(stream);
		return 0;
	}

	bool MpLevelHandler::StartAssetStreaming(const Peer& peer, std::shared_ptr<PeerDescriptor> descriptor, Haxel::Containers::SmallVector<const RequiredAsset*, 6>&& missing)
	{
		static_cast<void>(peer);
		static_cast<void>(descriptor);
		static_cast<void>(missing);
		return false;
	}

	void MpLevelHandler::StreamMissingAssets(std::unique_ptr<AssetStreamJob> job)
	{
		static_cast<void>(job);
	}
}
