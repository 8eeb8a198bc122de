// Loads arbitrary bytes as a .mo translation catalog, looks translations and plural forms up, makes
// the credits' translator line of its header, and parses and evaluates the same bytes as a plural
// rule. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the catalog
// reader, the translator line or the plural-rule parser.

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/I18n.h>
#include <Zelk2/UI/Menu/AboutSection.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
	constexpr std::int32_t Counts[] = {0, 1, 2, 5, 11, 21, 101, 1000001, -1, INT_MAX, INT_MIN};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	{
		Vorn::I18n catalog;
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(data), std::int64_t(size));
		if (catalog.LoadFromFile(std::move(stream), "fuzz.mo")) {
			(void)catalog.LookupTranslation("");
			(void)catalog.GetTranslation("Hello");
			(void)catalog.GetTranslationFormatted("{} and {:.3}", 42, 1.5);
			for (std::int32_t n : Counts) {
				(void)catalog.GetTranslationPlural("apple", "apples", n);
			}
			// The translator line never writes past the room it is given, small or large.
			for (std::size_t room : {std::size_t(1), std::size_t(24), std::size_t(512)}) {
				char buffer[512];
				char* cursor = buffer;
				std::size_t remaining = room;
				Zelk2::UI::Menu::AppendTranslatorLine(catalog, "de", cursor, remaining);
				if (std::size_t(cursor - buffer) + remaining != room) {
					__builtin_trap();
				}
			}
		}
	}

	const Haxel::Containers::StringView text(reinterpret_cast<const char*>(data), size);
	std::unique_ptr<Vorn::I18n::ExpressionToken> rule = Vorn::I18n::ParsePluralExpression(text);
	if (rule != nullptr) {
		for (std::int32_t n : Counts) {
			(void)Vorn::I18n::EvaluatePluralExpression(rule.get(), n);
		}
	}
	return 0;
}
