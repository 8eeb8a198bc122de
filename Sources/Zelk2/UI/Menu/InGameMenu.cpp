#include "Zelk2/UI/Menu/InGameMenu.h"

#include "Shared/Base/Log.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/ControlScheme.h"

namespace Zelk2::UI::Menu
{
	namespace
	{
		constexpr Haxel::Containers::StringView MenuMetadataPath = "UI/MainMenu";
	}

	InGameMenu::InGameMenu(LevelHandler* root)
		: _root(root), _metadata(nullptr), _smallFont(nullptr), _mediumFont(nullptr), _touchIdleTime(0.0f)
	{
		for (std::unique_ptr<Canvas>& canvas : _canvases) {
			canvas = std::make_unique<Canvas>();
		}
		AttachCanvases();

		ContentResolver& resolver = ContentResolver::Get();
		_metadata = resolver.RequestMetadata(MenuMetadataPath, false);
		if (_metadata == nullptr) {
			HX_LOG_AT(Assert, "Cannot load required metadata");
			return;
		}
		if (!resolver.IsHeadless()) {
			_smallFont = resolver.RequestFont(0);
			_mediumFont = resolver.RequestFont(1);
		}
		PlaySfx("MenuSelect", 0.5f);
	}

	InGameMenu::~InGameMenu()
	{
		for (std::shared_ptr<Vorn::AudioBufferPlayer>& sound : _playingSounds) {
			sound->stop();
		}
	}

	void InGameMenu::AttachCanvases()
	{
		if (_root == nullptr) {
			return;
		}
		Rendering::UpscaleRenderPassWithLayers& pass = _root->GetActiveUpscalePass();
		_canvases[0]->SetParent(pass.GetNode());
		_canvases[1]->SetParent(pass.GetClippedNode());
		_canvases[2]->SetParent(pass.GetOverlayNode());
		_viewSize = pass.GetViewSize();
	}

	void InGameMenu::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		static_cast<void>(width);
		static_cast<void>(height);
		AttachCanvases();
	}

	void InGameMenu::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		// A key bound to the Menu action closes the menu, as it opened it.
		const std::int32_t code = std::int32_t(event.sym);
		if (_root == nullptr || code < 0 || code >= LevelHandler::PressedKeyCount) {
			return;
		}
		const std::uint64_t keyCount = LevelHandler::PressedKeyCount;
		Vorn::BitArray keys(keyCount);
		keys.set(std::uint64_t(code), true);
		const std::uint32_t actions = ControlScheme::FetchPressedActions(keys, nullptr, 0, true, false);
		if ((actions & (1u << std::uint32_t(PlayerAction::Menu))) != 0) {
			_root->ResumeGame();
		}
	}

	void InGameMenu::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		static_cast<void>(event);
	}

	void InGameMenu::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		static_cast<void>(event);
		static_cast<void>(viewSize);
		_touchIdleTime = TouchIdleFrames;
	}

	void InGameMenu::PlaySfx(Haxel::Containers::StringView identifier, float gain)
	{
		auto found = _metadata->Sounds.find(identifier);
		if (found == _metadata->Sounds.end() ||
			(found->second.Buffers.empty() && !ContentResolver::Get().RequestSound(found->second)) || found->second.Buffers.empty()) {
			return;
		}
		Vorn::AudioBuffer* buffer = (found->second.Buffers[0] != nullptr ? found->second.Buffers[0]->Buffer.get() : nullptr);
		if (buffer == nullptr) {
			return;
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> player = std::make_shared<Vorn::AudioBufferPlayer>(buffer);
		player->setPosition(Vorn::Vector3f(0.0f, 0.0f, 100.0f));
		player->setGain(gain * PreferencesCache::MasterVolume * PreferencesCache::SfxVolume);
		player->setSourceRelative(true);
		player->play();
		_playingSounds.push_back(std::move(player));
	}
}
