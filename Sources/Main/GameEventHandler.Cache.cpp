// The start-up cache check: the converted content ("Source.pak" and the rest of the cache folder) is
// kept, its index rewritten, or rebuilt from the user's legacy data, while the main thread plays the
// intro. Runs on the start-up thread, or once on the main thread when a suspended game is resumed.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/EventType.h"
#include "Zelk2/Formats/CacheIndex.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/DiscordRpcClient.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

#ifndef ZELK2_DISCORD_CLIENT_ID
#define ZELK2_DISCORD_CLIENT_ID ""
#endif

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Zelk2::ContentResolver;
using Zelk2::PreferencesCache;
using Zelk2::RootControllerFlags::IsPlayable;
using Zelk2::RootControllerFlags::IsVerified;
using Zelk2::Compatibility::AssetConverter;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::Formats::CacheIndex;
using Zelk2::Formats::CacheIndexFileName;
using Zelk2::Formats::CacheIndexState;
using Zelk2::Formats::CacheIndexVersion;
using Zelk2::Formats::CacheProgramVersion;

namespace
{
	/** The chat client's application id for rich presence, a setting of the build; empty never connects. */
	constexpr StringView DiscordClientId = ZELK2_DISCORD_CLIENT_ID;

	/** Attempts to write "Source.pak" before the rebuild gives up: another program may hold it for a moment. */
	constexpr std::int32_t PakWriteAttempts = 5;

	std::atomic<GameEventHandler::LibraryConverterFunc> libraryConverter{nullptr};
	std::atomic<void (*)(std::int32_t)> retryDelay{nullptr};

	LibraryConversionResult convertLibraries(StringView library, StringView source, StringView cache, ConversionProgress progress)
	{
		if (GameEventHandler::LibraryConverterFunc converter = libraryConverter.load(std::memory_order_acquire); converter != nullptr) {
			return converter(library, source, cache, progress);
		}
		Zelk2::Compatibility::ZT2Version version;
		return AssetConverter::ConvertLibraries(library, source, cache, version, progress);
	}

	/** The legacy animation library in the source folder, found without regard to letter case; empty when neither edition's is readable. */
	String findAnimationLibrary(StringView sourcePath)
	{
		for (StringView name : {StringView("Anims.qza"), StringView("AnimsSw.qza")}) {
			String path = FileSystem::FindPathCaseInsensitive(FileSystem::CombinePath(sourcePath, name));
			if (!path.empty() && FileSystem::IsReadableFile(path)) {
				return path;
			}
		}
		return {};
	}

	/** The library's modification time in whole seconds; -1 when it cannot be examined. */
	std::int64_t getModificationTime(StringView path)
	{
		if (path.empty()) {
			return -1;
		}
		struct stat info;
		if (::stat(String(path).data(), &info) != 0) {
			return -1;
		}
		return std::int64_t(info.st_mtim.tv_sec);
	}

	std::int64_t toSourceTime(std::int64_t modificationTime)
	{
		return (modificationTime != -1 ? modificationTime * 1000 : Zelk2::Formats::UnknownSourceTime);
	}

	/** A progress range of the cache check, with the root controller's stop request. */
	ConversionProgress progressRange(const ConversionProgress::Callback& callback, float start, float length, const std::atomic<bool>& stop)
	{
		return ConversionProgress(&callback, start, length, &stop);
	}

	void pruneBinaryShaderCache()
	{
		std::uint32_t removed = 0;
		if (Vorn::BinaryShaderCache* cache = Vorn::RenderResources::GetBinaryShaderCache(); cache != nullptr) {
			removed = cache->Prune();
		}
		LOGI("Pruning binary shader cache (removed {} directories)...", removed);
	}
}

void GameEventHandler::SetLibraryConverter(LibraryConverterFunc converter) noexcept
{
	libraryConverter.store(converter, std::memory_order_release);
}

void GameEventHandler::WaitBeforeRetry(std::int32_t milliseconds)
{
	if (void (*delay)(std::int32_t) = retryDelay.load(std::memory_order_acquire); delay != nullptr) {
		delay(milliseconds);
		return;
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GameEventHandler::SetRetryDelay(void (*delay)(std::int32_t milliseconds)) noexcept
{
	retryDelay.store(delay, std::memory_order_release);
}

void GameEventHandler::OnConversionProgress(float value)
{
	SetConversionProgress(std::int32_t(value * 1000.0f));
}

void GameEventHandler::RequestConversionStop() noexcept
{
	_stopRequested.store(true, std::memory_order_relaxed);
}

bool GameEventHandler::EndIfConversionStopped()
{
	if (!_stopRequested.load(std::memory_order_relaxed)) {
		return false;
	}
	// No index is written: the next start converts everything again.
	LOGI("Cache conversion stopped; it starts again at the next start");
	RaiseStateFlags(IsVerified);
	return true;
}

void GameEventHandler::RefreshCacheLevels(bool recreate, ConversionProgress progress)
{
	ContentResolver& resolver = ContentResolver::Get();
	AssetConverter::ConvertLevels(resolver.GetSourcePath(), resolver.GetCachePath(), recreate, Zelk2::Compatibility::ConversionOptions{}, progress);
}

void GameEventHandler::WriteCacheIndex(StringView path, std::int64_t sourceTime)
{
	// Not a FIFO that nobody reads: opening it for writing would wait for good.
	Haxel::IO::FileStream stream(path, Haxel::IO::FileAccess::Write | Haxel::IO::FileAccess::RegularOnly, 8192);
	if (!stream.IsValid()) {
		return;
	}
	Zelk2::Formats::WriteCacheIndex(stream, sourceTime);
}

void GameEventHandler::RefreshCache()
{
	if (PreferencesCache::EnableDiscordIntegration && !DiscordClientId.empty()) {
		static_cast<void>(Zelk2::UI::DiscordRpcClient::Get().Connect(DiscordClientId));
	}

	if (!PreferencesCache::GetLanguage().empty()) {
		static_cast<void>(PreferencesCache::TryLoadLanguage(PreferencesCache::GetLanguage()));
	}

	if (PreferencesCache::BypassCache) {
		LOGI("Cache is bypassed by command-line parameter");
		RaiseStateFlags(IsVerified | IsPlayable);
		return;
	}

	ContentResolver& resolver = ContentResolver::Get();
	if (resolver.IsPrebaked()) {
		RaiseStateFlags(IsVerified | IsPlayable);
		return;
	}

	const ConversionProgress::Callback progressCallback = [this](float value) { OnConversionProgress(value); };

	CacheIndex index;
	CacheIndexState state;
	{
		// Opened directly: a missing index is the normal first start, not an error worth a log line.
		const String indexPath = FileSystem::CombinePath(resolver.GetCachePath(), CacheIndexFileName);
		if (FileSystem::FileExists(indexPath)) {
			Haxel::IO::FileStream stream(indexPath, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 8192);
			state = Zelk2::Formats::ReadCacheIndex(stream, index);
		} else {
			state = CacheIndexState::Missing;
		}
	}

	switch (state) {
		case CacheIndexState::Missing:
			LOGI("Cache not found, recreating it");
			RebuildCache(progressCallback);
			return;
		case CacheIndexState::Mismatch:
			if (index.Version == 0) {
				LOGI("Cache is outdated, recreating it (signature or version mismatch)");
			} else {
				LOGI("Cache is outdated, recreating it (version changed from {} to {})", index.Version, CacheIndexVersion);
			}
			RebuildCache(progressCallback);
			return;
		case CacheIndexState::Protected:
			LOGI("Cache is protected");
			RaiseStateFlags(IsVerified | IsPlayable);
			return;
		case CacheIndexState::Read:
			break;
	}

	const String library = findAnimationLibrary(resolver.GetSourcePath());
	const std::int64_t modificationTime = getModificationTime(library);
	const std::int64_t currentSourceTime = toSourceTime(modificationTime);
	// A library dated 0 (some archivers restore no times) never counts as changed.
	if (index.SourceTime != currentSourceTime && modificationTime != 0) {
		LOGI("Cache is outdated, recreating it (animations file modified)");
		RebuildCache(progressCallback);
		return;
	}

	if (index.EventTypeCount != Zelk2::EventTypeCount) {
		LOGI("Cache is outdated, recreating it (event type count changed from {} to {})", index.EventTypeCount, Zelk2::EventTypeCount);
		RebuildCache(progressCallback);
		return;
	}

	RefreshCacheLevels(false, progressRange(progressCallback, 0.0f, 1.0f, _stopRequested));
	if (EndIfConversionStopped()) {
		return;
	}

	if (index.ProgramVersion == CacheProgramVersion) {
		LOGI("Cache is already up-to-date");
	} else {
		const std::uint32_t major = std::uint32_t(index.ProgramVersion >> 48);
		const std::uint32_t minor = std::uint32_t((index.ProgramVersion >> 32) & 0xFFFF);
		const std::uint32_t patch = std::uint32_t(index.ProgramVersion & 0xFFFFFFFF);
		if (patch == 0x0FFFFFFF) {
			LOGI("Cache is already up-to-date, but created in experimental build v{}.{}.0", major, minor);
		} else {
			LOGI("Cache is already up-to-date, but created in different build v{}.{}.{}", major, minor, patch);
		}
		WriteCacheIndex(FileSystem::CombinePath(resolver.GetCachePath(), CacheIndexFileName), currentSourceTime);
		if (!resolver.IsHeadless()) {
			pruneBinaryShaderCache();
		}
	}

	RaiseStateFlags(IsVerified | IsPlayable);
}

void GameEventHandler::RebuildCache(const ConversionProgress::Callback& progressCallback)
{
	ContentResolver& resolver = ContentResolver::Get();
	const StringView sourcePath = resolver.GetSourcePath();
	const StringView cachePath = resolver.GetCachePath();

	const String library = findAnimationLibrary(sourcePath);
	if (library.empty()) {
		String folder = FileSystem::GetAbsolutePath(sourcePath);
		if (folder.empty()) {
			folder = FileSystem::CombinePath(FileSystem::GetWorkingDirectory(), sourcePath);
		}
		LOGE("Cannot open \"\xe2\x80\xa6{}Source{}Anims.qza\" file! Make sure Zelk Tervane 2 files are present in \"{}\" directory.", "/", "/", folder);
		RaiseStateFlags(IsVerified);
		return;
	}

	static_cast<void>(FileSystem::CreateDirectories(cachePath));
	// Only the folders the conversion itself fills are cleared; whatever else lies in the cache stays.
	for (StringView folder : {StringView("Animations"), StringView("Downloads")}) {
		const String path = FileSystem::CombinePath(cachePath, folder);
		if (FileSystem::DirectoryExists(path)) {
			static_cast<void>(FileSystem::RemoveDirectoryRecursive(path));
		}
	}

	LibraryConversionResult result = LibraryConversionResult::Success;
	for (std::int32_t attempt = 0; attempt < PakWriteAttempts; attempt++) {
		if (attempt > 0) {
			WaitBeforeRetry(100 + 100 * attempt);
		}
		result = convertLibraries(library, sourcePath, cachePath, progressRange(progressCallback, 0.0f, 0.25f, _stopRequested));
		if (result != LibraryConversionResult::PakNotWritable || _stopRequested.load(std::memory_order_relaxed)) {
			break;
		}
	}
	if (EndIfConversionStopped()) {
		return;
	}
	if (result == LibraryConversionResult::PakNotWritable) {
		LOGE("Cannot open \"\xe2\x80\xa6{}Cache{}Source.pak\" file for writing! Please check if this file is accessible and try again.", "/", "/");
		RaiseStateFlags(IsVerified);
		return;
	}
	if (result == LibraryConversionResult::UnsupportedVersion) {
		LOGE("Provided Zelk Tervane 2 version is not supported. Make sure supported Zelk Tervane 2 version is present in \"{}\" directory.", sourcePath);
		RaiseStateFlags(IsVerified);
		return;
	}

	// The levels fill the rest of the bar, from a quarter to the end: the library step and this one
	// together cover the whole conversion.
	RefreshCacheLevels(true, progressRange(progressCallback, 0.25f, 0.75f, _stopRequested));
	if (EndIfConversionStopped()) {
		return;
	}

	LOGI("Cache was recreated");
	WriteCacheIndex(FileSystem::CombinePath(cachePath, CacheIndexFileName), toSourceTime(getModificationTime(library)));
	if (!resolver.IsHeadless()) {
		pruneBinaryShaderCache();
	}
	resolver.RemountPaks();
	RaiseStateFlags(IsVerified | IsPlayable);
}
