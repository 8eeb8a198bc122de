// The files a client must hold before it may load the server's level: where each is found, its
// checksum, and the thread that sends a peer those it lacks.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/LogLines.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/TimeStamp.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Tiles/TileMap.h"

#include <zlib.h>

#include <atomic>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::Multiplayer
{
	using namespace PacketHandling;

	namespace
	{
		/** Files are read, summed and sent in pieces of this size. */
		constexpr std::int32_t ChunkSize = 8192;
		/** Sub-types of `StreamAsset`. */
		constexpr std::uint8_t StreamBegin = 1;
		constexpr std::uint8_t StreamData = 2;
		constexpr std::uint8_t StreamEnd = 3;

		bool runThread(Vorn::Thread& thread, Vorn::Thread::ThreadFuncDelegate function, void* argument)
		{
			return thread.Run(function, argument);
		}

		std::atomic<MpLevelHandler::AssetStreamStarter> streamStarter{&runThread};

		/** The file name of an asset under a folder: levels and tile sets carry their extension, music is named whole. */
		String fileNameOf(AssetType type, StringView name)
		{
			switch (type) {
				case AssetType::Level: return ContentResolver::ConcatPathSuffix(name, ".qzl");
				case AssetType::TileSet: return ContentResolver::ConcatPathSuffix(name, ".qzt");
				default: return String(name);
			}
		}

		/** Lists the file of `name` when it opens, with its size and checksum; a file that does not is left out. */
		void addRequiredAsset(Haxel::Containers::SmallVector<MpLevelHandler::RequiredAsset, 0>& assets, AssetType type, StringView name)
		{
			String path = MpLevelHandler::ResolveAssetPath(type, name, nullptr, false);
			if (path.empty()) {
				return;
			}
			std::unique_ptr<Haxel::IO::FileStream> file = FileSystem::OpenRead(path, ChunkSize);
			if (!file->IsValid()) {
				return;
			}
			const std::int64_t size = file->GetSize();
			const std::uint32_t crc = MpLevelHandler::CalculateStreamCrc32(*file);
			assets.push_back(MpLevelHandler::RequiredAsset{type, crc, String(name), std::move(path), size});
		}
	}

	struct MpLevelHandler::AssetStreamJob
	{
		/** Keeps the level, whose list the job points into, until the thread ends. */
		std::shared_ptr<MpLevelHandler> Handler;
		Peer RemotePeer;
		std::shared_ptr<PeerDescriptor> Descriptor;
		Haxel::Containers::SmallVector<const RequiredAsset*, 6> Missing;
	};

	void MpLevelHandler::RebuildRequiredAssets()
	{
		// Only a server that clients join checks their files: a client or a local session would read
		// every file of the level once more for checksums nobody asks for.
		_requiredAssets.clear();
		if (!_isServer || _isLocalSession) {
			return;
		}
		addRequiredAsset(_requiredAssets, AssetType::Level, _levelFileName);
		if (_tileMap != nullptr) {
			const auto& tileSets = _tileMap->GetTileSets();
			for (std::size_t i = 0; i < tileSets.size(); i++) {
				// The main tile set keeps its name also when it could not be loaded.
				const StringView name = (tileSets[i].Data != nullptr ? StringView(tileSets[i].Data->Path) : (i == 0 ? _tileMap->GetTileSetPath() : StringView()));
				if (!name.empty()) {
					addRequiredAsset(_requiredAssets, AssetType::TileSet, name);
				}
			}
		}
		if (!_musicDefaultPath.empty()) {
			addRequiredAsset(_requiredAssets, AssetType::Music, _musicDefaultPath);
		}
	}

	String MpLevelHandler::ResolveAssetPath(AssetType type, StringView name, const std::uint8_t* serverId, bool forDownload)
	{
		if (type != AssetType::Level && type != AssetType::TileSet && type != AssetType::Music) {
			return {};
		}
		// The names come from the server's list: on a client, one that starts anew or climbs out of the
		// folders would have a file outside them summed and reported, or written.
		if (name.empty() || !IsSafeContentName(name)) {
			LOGW("Asset name \"{}\" is not a path within the content folders", StringView(Haxel::EscapeControlBytes(name)));
			return {};
		}
		const String fileName = fileNameOf(type, name);
		const ContentResolver& resolver = ContentResolver::Get();
		String downloadPath;
		if (serverId != nullptr) {
			downloadPath = FileSystem::CombinePath(NetworkManager::GetDownloadFolder(serverId), fileName);
		}
		if (forDownload) {
			return downloadPath;
		}
		if (!downloadPath.empty() && FileSystem::IsReadableFile(downloadPath)) {
			return downloadPath;
		}

		switch (type) {
			case AssetType::Level: return resolver.ResolveContentPath(FileSystem::CombinePath("Episodes", fileName));
			case AssetType::TileSet: return resolver.ResolveContentPath(FileSystem::CombinePath("Tilesets", fileName));
			default: break;
		}
		if (!resolver.GetUserContentPath().empty()) {
			String path = FileSystem::CombinePath({resolver.GetUserContentPath(), "Music", fileName});
			if (FileSystem::IsReadableFile(path)) {
				return path;
			}
		}
		String path = FileSystem::CombinePath({resolver.GetContentPath(), "Music", fileName});
		if (FileSystem::IsReadableFile(path)) {
			return path;
		}
		path = FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(resolver.GetSourcePath(), fileName));
		if (!path.empty() && FileSystem::IsReadableFile(path)) {
			return path;
		}
		return {};
	}

	std::uint32_t MpLevelHandler::CalculateStreamCrc32(Haxel::IO::Stream& stream)
	{
		std::uint8_t buffer[ChunkSize];
		uLong crc = ::crc32(0L, Z_NULL, 0);
		while (true) {
			const std::int64_t read = stream.Read(buffer, ChunkSize);
			if (read < 1) {
				break;
			}
			crc = ::crc32(crc, buffer, uInt(read));
		}
		return std::uint32_t(crc);
	}

	void MpLevelHandler::SetAssetStreamStarter(AssetStreamStarter starter) noexcept
	{
		streamStarter.store(starter != nullptr ? starter : &runThread);
	}

	bool MpLevelHandler::StartAssetStreaming(const Peer& peer, std::shared_ptr<PeerDescriptor> descriptor, Haxel::Containers::SmallVector<const RequiredAsset*, 6>&& missing)
	{
		std::shared_ptr<MpLevelHandler> self = std::static_pointer_cast<MpLevelHandler>(shared_from_this());
		auto job = std::make_unique<AssetStreamJob>(AssetStreamJob{std::move(self), peer, std::move(descriptor), std::move(missing)});
		Vorn::Thread thread;
		AssetStreamJob* argument = job.get();
		if (!streamStarter.load()(thread, [](void* taken) { StreamMissingAssets(std::unique_ptr<AssetStreamJob>(static_cast<AssetStreamJob*>(taken))); },
				argument)) {
			// The thread facility logged why; the peer stays where it is.
			return false;
		}
		// The thread owns the job from here; the Thread object lets go of it without joining.
		static_cast<void>(job.release());
		return true;
	}

	void MpLevelHandler::StreamMissingAssets(std::unique_ptr<AssetStreamJob> job)
	{
		MpLevelHandler& handler = *job->Handler;
		NetworkManager* manager = handler._networkManager;
		PeerDescriptor& descriptor = *job->Descriptor;
		const Peer& peer = job->RemotePeer;
		const auto stillThere = [&descriptor]() { return descriptor.IsAuthenticated.load(std::memory_order_acquire); };

		const Vorn::TimeStamp started = Vorn::TimeStamp::Now();
		LOGI("Started streaming {} assets to peer \"{}\" [{}]", job->Missing.size(), descriptor.PlayerName, peer);
		std::uint8_t chunk[ChunkSize];
		for (const RequiredAsset* asset : job->Missing) {
			if (!stillThere()) {
				break;
			}
			PacketWriter begin(std::int64_t(asset->Name.size() + 14));
			begin.WriteValue<std::uint8_t>(StreamBegin);
			begin.WriteValue<std::uint8_t>(std::uint8_t(asset->Type));
			begin.WriteText(asset->Name);
			begin.WriteVariableInt64(asset->Size);
			manager->SendTo(peer, std::uint8_t(ServerPacketType::StreamAsset), begin.GetPayload());

			std::unique_ptr<Haxel::IO::FileStream> file = FileSystem::OpenRead(asset->Path, ChunkSize);
			if (file->IsValid()) {
				while (stillThere()) {
					const std::int64_t read = file->Read(chunk, ChunkSize);
					if (read < 1) {
						break;
					}
					PacketWriter data(read + 9);
					data.WriteValue<std::uint8_t>(StreamData);
					data.WriteVariableInt64(read);
					data.WriteBytes(Haxel::Containers::ArrayView<const std::uint8_t>(chunk, std::size_t(read)));
					manager->SendTo(peer, std::uint8_t(ServerPacketType::StreamAsset), data.GetPayload());
				}
			}
			PacketWriter end(1);
			end.WriteValue<std::uint8_t>(StreamEnd);
			manager->SendTo(peer, std::uint8_t(ServerPacketType::StreamAsset), end.GetPayload());
		}
		LOGI("Finished streaming {} assets to peer \"{}\" [{}] - took {:.1f} ms", job->Missing.size(), descriptor.PlayerName, peer,
			Vorn::TimeStamp::SecondsSince(started) * 1000.0f);

		if (stillThere()) {
			Haxel::IO::MemoryStream loadLevel(std::int64_t(29 + handler._levelFileName.size()));
			handler.WriteLoadLevel(loadLevel);
			manager->SendTo(peer, std::uint8_t(ServerPacketType::LoadLevel), BytesOf(loadLevel));
		}
	}
}
