// Base64 with the standard alphabet and "=" fill, no line breaks; decoding skips blanks and control bytes.
#pragma once

#include <cstddef>

// Holds the raw and the encoded form of one message side by side: a call to Encode or Decode fills
// both, and the accessors then read them without converting anything. The virtual steps work on
// groups of up to three bytes or four characters. Since a call rewrites both buffers, an object
// shared between threads needs outside locking.
class CBase64 {
 public:
  CBase64() = default;
  virtual ~CBase64();
  // The destructor frees both buffers, so a copied object would free them twice.
  CBase64(const CBase64&) = delete;
  CBase64& operator=(const CBase64&) = delete;

  virtual void Encode(const char* text);
  virtual void Encode(const unsigned char* data, unsigned long length);
  virtual void Decode(const char* text);
  virtual void Decode(const unsigned char* data, unsigned long length);
  // Null until a first call allocates; the pointer belongs to the object and holds only until the
  // next Encode or Decode.
  virtual const unsigned char* DecodedMessage() const { return decoded_; }
  virtual const char* EncodedMessage() const { return reinterpret_cast<const char*>(encoded_); }
  unsigned long DecodedLength() const { return decodedUsed_; }
  unsigned long EncodedLength() const { return encodedUsed_; }

 protected:
  virtual void AllocEncode(unsigned long size);
  virtual void AllocDecode(unsigned long size);
  virtual void SetEncodeBuffer(const unsigned char* data, unsigned long length);
  virtual void SetDecodeBuffer(const unsigned char* data, unsigned long length);
  virtual void _EncodeToBuffer(const unsigned char* group, unsigned count, unsigned char* out);
  virtual unsigned _DecodeToBuffer(const unsigned char* group, unsigned count, unsigned char* out);
  virtual void _EncodeRaw(unsigned char* out, const unsigned char* in);
  virtual void _DecodeRaw(unsigned char* out, const unsigned char* in);
  virtual bool _IsBadMimeChar(unsigned char c);

  static unsigned char m_DecodeTable[256];
  static bool m_Init;

 private:
  static void BuildTable();
  static void Grow(unsigned char*& buffer, unsigned long& capacity, unsigned long& used, unsigned long size);

  unsigned char* decoded_ = nullptr;
  unsigned char* encoded_ = nullptr;
  // Capacity is what is allocated, used is what the last call wrote.
  unsigned long decodedCapacity_ = 0, encodedCapacity_ = 0;
  unsigned long decodedUsed_ = 0, encodedUsed_ = 0;
};
