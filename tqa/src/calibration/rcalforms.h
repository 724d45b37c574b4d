#pragma once
// What the two file forms of the calibration document share: the limits they apply to
// stored orders, the state a stored curve is loaded in, the element widths of stored
// images, and the text conversions of the XML form.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/rcalfile.h"
#include "tqa/typedbuffer.h"

namespace tqa::rcal {

// The highest orders a stored file may give the fitted polynomials.
inline constexpr uint32_t kMaxPolyOrder = 4;
inline constexpr uint32_t kMaxTempPolyOrder = 6;

// A stored override order, limited to what its coefficients or the fitted limit allow:
// an order taken from a file decides how many values the getters write.
int32_t LimitOverrideOrder(int32_t order, size_t coefficients, uint32_t fittedLimit);

// A stored curve is in force once it has the two samples a loaded file needs.
CRCalFile::EResponseStatus StoredCurveStatus(const CRCalFile::SResponse& curve);

// The width of a stored image element, 0 for a type code outside the pixel types.
uint32_t ElementWidth(uint32_t type);

// A new typed buffer of that many elements holding the bytes as they are in memory; an
// element type outside the pixel types, or bytes that are not whole elements, give none.
std::shared_ptr<ITypedBuffer> BufferOf(uint32_t type, const uint8_t* bytes, size_t size);

// The texts of the XML form.
std::string FormatDoubleList(const std::vector<double>& v);
std::string FormatDoublePairs(const std::vector<double>& x, const std::vector<double>& y);
std::string FormatDoubleTriples(const std::vector<double>& a, const std::vector<double>& b,
                                const std::vector<double>& c);
void ParseDoubleList(const std::string& text, std::vector<double>& v);
void ParseDoublePairs(const std::string& text, std::vector<double>& x, std::vector<double>& y);
void ParseDoubleTriples(const std::string& text, std::vector<double>& a, std::vector<double>& b,
                        std::vector<double>& c);
std::string EncodeBackgroundData(const ITypedBuffer& buffer);
void DecodeBackgroundData(const std::string& text, ITypedBuffer& buffer);

CRCalFile::EAreaUnits AreaUnitsFromString(const std::string& text);
CRCalFile::EDistanceUnits DistanceUnitsFromString(const std::string& text);
CRCalFile::EBackgroundType BackgroundTypeFromString(const std::string& text);
CRCalFile::EReflectedRadianceType ReflectedRadianceTypeFromString(const std::string& text);
std::string ReflectedRadianceTypeToString(CRCalFile::EReflectedRadianceType type);

}  // namespace tqa::rcal
