/*
 * Gives the menus their shared building blocks: translated formats, the stock drawing of panels,
 * captions, arrows and shades, the transition wipe, touch lookup and small text helpers. The
 * element and text helpers hold no state; they turn position and animation values into calls on
 * the container and pass the caller's running `charOffset` along by reference. The wipe instead
 * queues its own render command on the canvas. The one thing remembered between calls is the input
 * manager override at the end.
 */
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include "Shared/Base/Format.h"
#include "Vorn/Application.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/Shader.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/IMenuContainer.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"

#include <algorithm>
#include <cstring>

namespace Zelk2::UI
{
	Haxel::Containers::String FormatTranslated(const char* format, std::int32_t value)
	{
		return Vorn::I18n::Get().GetTranslationFormatted(format, value);
	}

	Haxel::Containers::String FormatTranslated2(const char* format, const Haxel::Containers::String& a, const Haxel::Containers::String& b)
	{
		return Vorn::I18n::Get().GetTranslationFormatted(format, a, b);
	}
}

namespace Zelk2::UI::Menu
{
	void AddMenuEntry(Haxel::Containers::SmallVectorImpl<MenuEntry>& entries, std::int32_t id, Haxel::Containers::StringView caption)
	{
		MenuEntry& entry = entries.emplace_back();
		entry.Id = id;
		entry.Caption = caption;
		entry.Y = 0.0f;
	}

	// The body reaches one pixel past both edges and lies on a lower layer than the ornaments.
	// With top 100 and bottom 300 it is centred on 200 and 202 high. The ornaments, 424 wide and
	// scaled by 1.6, come to about 678 of the body's 680 pixels.
	void DrawMenuPanel(IMenuContainer* root, float centerX, float top, float bottom)
	{
		// The middle 40 % of the texture's height, stretched.
		root->DrawElementRegion(MenuElement::PanelBody, centerX, (top + bottom) * 0.5f, 550, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f),
			Vorn::Vector2f(680.0f, bottom - top + 2.0f), Vorn::Vector4f(1.0f, 0.0f, 0.4f, 0.3f));
		root->DrawElement(MenuElement::PanelEdges, 0, centerX, top, 600, Alignment::Center, Vorn::Colorf(), 1.6f, 1.0f);
		root->DrawElement(MenuElement::PanelEdges, 1, centerX, bottom, 600, Alignment::Center, Vorn::Colorf(), 1.6f, 1.0f);
	}

	void DrawMenuItemText(IMenuContainer* root, Haxel::Containers::StringView text, std::int32_t& charOffset, bool selected, bool disabled, float x,
		float y, float animation)
	{
		if (!selected) {
			Vorn::Colorf color = Font::DefaultColor;
			if (disabled) {
				color.A = 0.6f;
			}
			root->DrawStringShadow(text, charOffset, x, y, 700, Alignment::Center, color, 0.9f, 0.0f, 4.0f, 4.0f, 0.4f, 1.0f, 1.0f);
			return;
		}
		// The size runs from 0.5 to 1.1. Values outside 0..1 skip the easing and take the end
		// sizes; in between, an eased 0.5 gives 0.5 * 0.6 + 0.5 = 0.8.
		const float size = (animation <= 0.0f ? 0.5f : (animation >= 1.0f ? 1.1f : EaseOutElastic(animation) * 0.6f + 0.5f));
		Vorn::Colorf color = Font::RandomColor;
		color.A = (disabled ? 0.36f : 0.5f);
		root->DrawStringGlow(text, charOffset, x, y, 710, Alignment::Center, color, size, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
	}

	void DrawValueArrows(IMenuContainer* root, std::int32_t& charOffset, float x, float y, float animation, float spread)
	{
		// This is the curve of a selected caption's size times 30, so the ends 0.5 and 1.1 become
		// 15 and 33 and the arrows move in step with the caption.
		const float gap = (animation <= 0.0f ? 15.0f : (animation >= 1.0f ? 33.0f : (EaseOutElastic(animation) * 0.6f + 0.5f) * 30.0f));
		// The arrows start at alpha 0.3 and reach their full 0.5 once `animation` is 0.4.
		const Vorn::Colorf color(0.5f, 0.5f, 0.5f, std::clamp((animation + 0.6f) * 0.5f, 0.0f, 0.5f));
		// Both arrows are anchored at their right side, so 70 and 80 are not distances to the near
		// side of each. Fully open without spread, they end at x - 103 and x + 113.
		root->DrawStringShadow("<", charOffset, x - 70.0f - spread - gap, y, 720, Alignment::Right, color, 0.8f, 1.1f, -1.1f, 0.4f, 0.4f, 1.0f, 1.0f);
		root->DrawStringShadow(">", charOffset, x + 80.0f + spread + gap, y, 720, Alignment::Right, color, 0.8f, 1.1f, 1.1f, 0.4f, 0.4f, 1.0f, 1.0f);
	}

	void DrawScrollShade(IMenuContainer* root, float x, float y)
	{
		// The 16 by 8 glow scaled by 30 and 5 covers 480 by 40 pixels.
		root->DrawElement(MenuElement::Glow, 0, x, y, 900, Alignment::Center, Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.3f), 30.0f, 5.0f);
	}

	void DrawTransitionOverlay(Canvas* canvas, float progress)
	{
		if (canvas == nullptr || canvas->GetCurrentRenderQueue() == nullptr) {
			return;
		}
		// The program is checked before a command is rented, so every command taken from the
		// canvas below also ends up in its queue.
		Vorn::Shader* transition = ContentResolver::Get().GetPrecompiledShader(Rendering::PrecompiledShader::Transition);
		if (transition == nullptr || transition->GetShaderProgram() == nullptr) {
			return;
		}
		Vorn::RenderCommand* command = canvas->RentRenderCommand();
		Vorn::Material& material = command->GetMaterial();
		if (material.SetShader(transition)) {
			material.ReserveUniformsDataMemory();
			command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
		}
		material.SetTexture(0, nullptr);
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		// The lookups depend on the shader, so they are refreshed after it is set and before the
		// first uniform is fetched. Each uniform is tested for null, so a program without one of
		// them still draws.
		command->RefreshUniformLookups();
		if (auto* texRect = command->GetTexRectUniform()) {
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = command->GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(float(canvas->ViewSize.X), float(canvas->ViewSize.Y));
		}
		// The alpha component carries the wipe's progress to the program.
		if (auto* color = command->GetColorUniform()) {
			color->SetFloatValue(0.0f, 0.0f, 0.0f, std::clamp(progress, 0.0f, 1.0f));
		}
		command->SetTransformation();
		command->SetLayer(999);
		canvas->GetCurrentRenderQueue()->AddCommand(command);
	}

	bool GetChangedTouchPosition(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize, Vorn::Vector2f& position)
	{
		// The count is capped so that the loop stays inside `pointers` even when the event reports
		// more fingers.
		const std::int32_t count = std::min(event.count, Vorn::TouchEvent::MaxPointers);
		for (std::int32_t i = 0; i < count; i++) {
			// `actionIndex` is matched against finger ids, not used as an array index: with ids 3
			// and 7 and an `actionIndex` of 7, the second pointer is taken. Its coordinates are
			// fractions of the view, so 0.5 in a view 720 wide becomes 360. Without a match
			// `position` keeps its old value.
			if (event.pointers[i].id == event.actionIndex) {
				position = Vorn::Vector2f(event.pointers[i].x * float(viewSize.X), event.pointers[i].y * float(viewSize.Y));
				return true;
			}
		}
		return false;
	}
}

namespace Zelk2::UI::Menu
{
	namespace
	{
		// Not owned: nothing here deletes it, so a manager set here has to live until it is
		// replaced or reset to null.
		Vorn::IInputManager* menuInputOverride = nullptr;
	}

	Haxel::Containers::String FormatResolutionText(std::uint8_t percent, std::int32_t width, std::int32_t height)
	{
		// The cast makes the percentage print as a number rather than a character; 50, 960 and 540
		// give "50% (960x540)".
		return Haxel::format("{}% ({}x{})", std::int32_t(percent), width, height);
	}

	void AppendWord(char (&buffer)[WordBufferSize], Haxel::Containers::StringView word)
	{
		const std::size_t length = std::strlen(buffer);
		const std::size_t blank = (length > 0 ? 1 : 0);
		// One byte stays reserved for the terminator. After 120 bytes of text a word of 6 fits
		// exactly (120 + 1 + 6 = 127), while one of 7 is dropped whole, so no word is ever cut in
		// the middle.
		if (length + blank + word.size() > WordBufferSize - 1) {
			return;
		}
		if (blank != 0) {
			buffer[length] = ' ';
		}
		// `word` need not be zero-terminated, and the blank has overwritten the old terminator, so
		// a new one is written after the copy.
		std::memcpy(buffer + length + blank, word.data(), word.size());
		buffer[length + blank + word.size()] = '\0';
	}

	Vorn::IInputManager* GetMenuInputManager() noexcept
	{
		return (menuInputOverride != nullptr ? menuInputOverride : Vorn::GetApplication().GetInputManager());
	}

	void SetMenuInputManager(Vorn::IInputManager* inputManager) noexcept
	{
		menuInputOverride = inputManager;
	}
}
